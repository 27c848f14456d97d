// Runs before every test file: each test's rendered trees are unmounted
// after it, so no timer of theirs (a closing dialog's transition) fires into
// a window that the file has torn down by then.
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => cleanup());
