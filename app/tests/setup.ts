// Runs before every test file: each test's rendered trees are unmounted
// after it, so no timer of theirs (a closing dialog's transition) fires into
// a window that the file has torn down by then.
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { SUPPORTED_LOCALES, loadAppLocalizations } from "../l10n/catalogues";

afterEach(() => cleanup());

// Screens under test render in any language at once, as a window does whose
// page loaded its language before the first render (main).
await Promise.all(SUPPORTED_LOCALES.map((l) => loadAppLocalizations(l)));
