import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent } from "@testing-library/react";
import { AppEngine } from "../../app_engine";
import { FakeMessenger } from "../../engine/fake_messenger";
import type { RootControl } from "../../app_root";
import { flush } from "../../tests/fake_native";
import { runControlsPage, testPageOptions } from "../controls_page";

let root: RootControl | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

const key = (k: string) => document.querySelector<HTMLElement>(`[data-key="${k}"]`);

async function show(args: string[]) {
  const container = document.createElement("div");
  document.body.append(container);
  // The page brings its own fake hosted-account end: nothing reaches this one.
  const messenger = new FakeMessenger();
  await act(async () => {
    root = runControlsPage(new AppEngine({ messenger }), container, testPageOptions(args));
  });
  await act(() => flush());
  return messenger;
}

const click = async (k: string) => {
  await act(async () => {
    fireEvent.click(key(k)!);
  });
  await act(() => flush());
};

describe("account gallery", { timeout: 20_000 }, () => {
  it.each([
    [["account=issue", "theme=dark"], { theme: "dark", account: "issue" }],
    [["account=plain"], { theme: "light", account: "plain" }],
    [["account=other"], { theme: "light" }],
  ])("reads the options %j", (args, options) => {
    expect(testPageOptions(args)).toEqual(options);
  });

  it("shows the signed-in card with the issue, and signs out through its fake end", async () => {
    const messenger = await show(["account=issue"]);
    expect(key("signInPopoverName")?.textContent).toBe("Ada Lovelace");
    expect(key("signInPopoverConditionText")?.textContent).toBe("Your session has expired");
    expect(key("signedInWarningIcon")).not.toBeNull();
    await click("signInPopoverActions_2");
    await click("signInPopoverActions_1");
    expect(key("accountGalleryPage")?.textContent).toBe(
      "page outboundSettings · signed in · form none",
    );
    await click("signInPopoverSignOut");
    expect(key("signInPopover")).toBeNull();
    expect(key("signInPopUpButton")).not.toBeNull();
    expect(key("accountGalleryLog")?.textContent).toBe(
      "issueClicked https://support.example.com/account | signOut",
    );
    expect(key("accountGalleryPage")?.textContent).toBe("page home · signed out · form emailPwd");
    expect(messenger.sent).toEqual([]);
  });

  it("shows no issue frame without an issue", async () => {
    await show(["account=plain", "theme=dark"]);
    expect(key("signInPopoverName")).not.toBeNull();
    expect(key("signInPopoverIssueFrame")).toBeNull();
    expect(key("signedInWarningIcon")).toBeNull();
  });
});
