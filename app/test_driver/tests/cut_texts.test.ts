import { describe, expect, it } from "vitest";
import { cutTexts } from "../widget_state_inspector";

// A box of the given widths (jsdom lays nothing out).
function box(html: string, widths: Record<string, [scroll: number, client: number]>) {
  const root = document.createElement("div");
  root.innerHTML = html;
  for (const [id, [scroll, client]] of Object.entries(widths)) {
    const el = root.querySelector(`#${id}`)!;
    Object.defineProperty(el, "scrollWidth", { value: scroll });
    Object.defineProperty(el, "clientWidth", { value: client });
  }
  return root;
}

// Ten pixels a character, whatever the font.
const measure = (text: string) => text.length * 10;

describe("cut texts", () => {
  it("lists the texts wider than their boxes and the hints wider than their fields", () => {
    const root = box(
      `<div data-key="titles">
         <span id="cut">Système d'exploitation</span>
         <span id="fits">État</span>
         <span id="edge">Appareil</span>
         <span id="hidden" hidden>Caché</span>
       </div>
       <div data-key="search"><input id="hint" placeholder="Saisissez une adresse"></div>
       <div data-key="short"><input id="shortHint" placeholder="Chercher"></div>
       <div data-key="typed"><input id="typed" placeholder="Saisissez une adresse" value="x"></div>`,
      {
        cut: [180, 120],
        fits: [40, 60],
        // A pixel of rounding is no cut.
        edge: [81, 80],
        hidden: [500, 10],
        hint: [0, 100],
        shortHint: [0, 100],
        typed: [0, 100],
      },
    );
    expect(cutTexts(root, measure).split("\n")).toEqual([
      "titles: Système d'exploitation",
      "search: Saisissez une adresse",
    ]);
  });

  it("answers nothing when every text fits", () => {
    expect(cutTexts(box(`<span id="a">OK</span>`, { a: [20, 20] }), measure)).toBe("");
  });
});
