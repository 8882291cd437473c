import { describe, expect, it } from "vitest";
import {
  TOMBSTONE_TTL_MS,
  UnknownFormatError,
  datasetsEqual,
  mergeDatasets,
  readDataset,
  type SyncDataset,
} from "./merge";

const NOW = 1_800_000_000_000;
// Times a little before now, so only the expiry cases reach the 90-day limit.
const T = (n: number) => NOW - 1000 + n;
type Side = { r?: [number, string]; t?: number };
const side = (s: Side): SyncDataset => ({
  format: 1,
  records: s.r ? { k: { u: s.r[0], v: s.r[1] } } : {},
  tombstones: s.t !== undefined ? { k: s.t } : {},
});

describe("mergeDatasets", () => {
  // [case, local, remote, expected record value or tombstone time, or null for nothing]
  const cases: [string, Side, Side, { v: string } | { t: number } | null][] = [
    ["remote strictly newer wins", { r: [10, "L"] }, { r: [11, "R"] }, { v: "R" }],
    ["equal change times keep the local value", { r: [10, "L"] }, { r: [10, "R"] }, { v: "L" }],
    ["older remote loses", { r: [12, "L"] }, { r: [11, "R"] }, { v: "L" }],
    ["only remote has it", {}, { r: [5, "R"] }, { v: "R" }],
    [
      "record at the deletion's millisecond survives",
      { r: [T(20), "L"] },
      { t: T(20) },
      { v: "L" },
    ],
    ["newer tombstone deletes", { r: [T(20), "L"] }, { t: T(21) }, { t: T(21) }],
    ["tombstones only keep the later time", { t: T(30) }, { t: T(40) }, { t: T(40) }],
    [
      "a tombstone exactly 90 days old is kept",
      { r: [1, "L"] },
      { t: NOW - TOMBSTONE_TTL_MS },
      { t: NOW - TOMBSTONE_TTL_MS },
    ],
    [
      "an expired tombstone is dropped and the older record comes back",
      { r: [1, "L"] },
      { t: NOW - TOMBSTONE_TTL_MS - 1 },
      { v: "L" },
    ],
    ["an expired tombstone alone leaves nothing", {}, { t: NOW - TOMBSTONE_TTL_MS - 1 }, null],
  ];
  it.each(cases)("%s", (_name, l, r, want) => {
    const m = mergeDatasets(side(l), side(r), NOW);
    if (want === null) expect(m).toEqual({ format: 1, records: {}, tombstones: {} });
    else if ("v" in want) {
      expect(m.records.k?.v).toBe(want.v);
      expect(m.tombstones).toEqual({});
    } else {
      expect(m.tombstones.k).toBe(want.t);
      expect(m.records).toEqual({});
    }
  });

  it("unions disjoint keys from both sides", () => {
    const a: SyncDataset = { format: 1, records: { a: { u: 1, v: 1 } }, tombstones: { x: NOW } };
    const b: SyncDataset = { format: 1, records: { b: { u: 2, v: 2 } }, tombstones: {} };
    expect(mergeDatasets(a, b, NOW)).toEqual({
      format: 1,
      records: { a: { u: 1, v: 1 }, b: { u: 2, v: 2 } },
      tombstones: { x: NOW },
    });
  });
});

describe("datasetsEqual", () => {
  const base = (): SyncDataset => ({
    format: 1,
    records: { a: { u: 1, v: { term: "Cloud" } } },
    tombstones: { b: 5 },
  });
  const changes: [string, (d: SyncDataset) => void, boolean][] = [
    ["identical", () => undefined, true],
    ["different value at the same time", (d) => void (d.records.a!.v = { term: "X" }), false],
    ["different change time", (d) => void (d.records.a!.u = 2), false],
    ["different tombstone time", (d) => void (d.tombstones.b = 6), false],
    ["an extra tombstone", (d) => void (d.tombstones.c = 1), false],
    [
      "the record under another key",
      (d) => {
        d.records.z = d.records.a!;
        delete d.records.a;
      },
      false,
    ],
  ];
  it.each(changes)("%s → %s", (_n, change, want) => {
    const b = base();
    change(b);
    expect(datasetsEqual(base(), b)).toBe(want);
  });
});

describe("readDataset", () => {
  it("reads missing or malformed tombstones as none", () => {
    expect(readDataset('{"format":1,"records":{"a":{"u":3,"v":"x"}},"tombstones":[1]}')).toEqual({
      format: 1,
      records: { a: { u: 3, v: "x" } },
      tombstones: {},
    });
    expect(readDataset('{"format":1,"records":{}}').tombstones).toEqual({});
  });
  // Reading these as empty would let the next push overwrite a copy we do not understand.
  it.each([
    '{"format":2,"records":{}}',
    '{"format":1}',
    "[]",
    "not json",
    '{"format":1,"records":[]}',
  ])("refuses %s", (text) => expect(() => readDataset(text)).toThrow(UnknownFormatError));
});
