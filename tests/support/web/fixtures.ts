// Loads the committed fixture files for page tests: files written by real office, e-book and
// translation tools (tests/fixtures) and the small text-format samples (tests/support/fixtures).

import { readFileSync } from "node:fs";

const root = new URL("../../", import.meta.url);

/** The bytes of a fixture, by its path under tests/ ("fixtures/office/sample.docx"). */
export function fixtureBytes(path: string): Uint8Array {
  return new Uint8Array(readFileSync(new URL(path, root)));
}

/** A text-format sample of tests/support/fixtures/formats, as bytes. */
export const formatFixtureBytes = (name: string): Uint8Array =>
  fixtureBytes(`support/fixtures/formats/${name}`);

/** A text-format sample of tests/support/fixtures/formats, decoded as UTF-8 (a BOM is kept). */
export const formatFixture = (name: string): string =>
  new TextDecoder("utf-8", { ignoreBOM: true }).decode(formatFixtureBytes(name));

/** An office or e-book file of tests/fixtures/office. */
export const officeFixture = (name: string): Uint8Array => fixtureBytes(`fixtures/office/${name}`);
