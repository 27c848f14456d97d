import { useTheme } from "@mui/material/styles";
import { useProvided } from "../model/model_providers";
import { AboutDlgModel } from "../model/about_dlg_model";
import { Typography, accent } from "../theme/style_helpers";
import type { UrlLauncher } from "../utils/url_launcher";
import type { DialogStack } from "./dialog_host";
import { UNBOUNDED, showMessageDialogWithWidget } from "./message_dialog";

// Only what a description of the product needs: text, links, paragraphs
// and emphasis. Everything else is dropped with its content kept as text;
// the native side sends the HTML, but the page never runs it.
const ALLOWED = new Set([
  "A",
  "B",
  "BR",
  "DIV",
  "EM",
  "I",
  "LI",
  "OL",
  "P",
  "SPAN",
  "STRONG",
  "UL",
]);

export function sanitizeAboutHtml(html: string, doc: Document = document): DocumentFragment {
  const template = doc.createElement("template");
  template.innerHTML = html;
  const clean = (node: Node, into: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === Node.TEXT_NODE)
        into.appendChild(doc.createTextNode(child.textContent ?? ""));
      if (child.nodeType !== Node.ELEMENT_NODE) continue;
      const el = child as Element;
      if (el.tagName === "SCRIPT" || el.tagName === "STYLE") continue;
      if (!ALLOWED.has(el.tagName)) {
        clean(el, into);
        continue;
      }
      const copy = doc.createElement(el.tagName.toLowerCase());
      const href = el.getAttribute("href");
      if (el.tagName === "A" && href && /^(https?:|mailto:)/i.test(href.trim()))
        copy.setAttribute("href", href.trim());
      clean(el, copy);
      into.appendChild(copy);
    }
  };
  const fragment = doc.createDocumentFragment();
  clean(template.content, fragment);
  return fragment;
}

// The About dialog's content: the title and text the native side sent.
export function AboutDialogWidget(props: { onOpenLink: (address: string) => void }) {
  const theme = useTheme();
  const model = useProvided(AboutDlgModel);
  return (
    <div
      data-key="aboutDialog"
      style={{ width: 600, height: 300, display: "flex", flexDirection: "column" }}
    >
      <div data-key="aboutTitle" style={{ ...Typography.headlineMedium(theme) }}>
        {model.title}
      </div>
      <div
        data-key="aboutText"
        style={{ ...Typography.bodySmall(theme), overflow: "auto" }}
        ref={(el) => {
          if (!el) return;
          el.replaceChildren(sanitizeAboutHtml(model.html, el.ownerDocument));
          // The engine's own link blue is unreadable on the dark theme's paper.
          for (const link of el.querySelectorAll("a")) link.style.color = accent(theme);
        }}
        onClick={(e) => {
          const link = (e.target as Element).closest?.("a");
          if (!link) return;
          e.preventDefault();
          const href = link.getAttribute("href");
          if (href) props.onOpenLink(href);
        }}
      />
    </div>
  );
}

// The About dialog over the main window: a message box without a type that
// a click outside dismisses.
export function showAboutDialog(dialogs: DialogStack, urls: UrlLauncher): void {
  void showMessageDialogWithWidget(
    dialogs,
    <AboutDialogWidget onOpenLink={(address) => void urls.open(address)} />,
    null,
    // The widget has its own size; the message box's default bounds would cut it.
    { barrierDismissable: true, constraints: UNBOUNDED },
  );
}
