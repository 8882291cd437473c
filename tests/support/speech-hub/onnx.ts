// A small writer of ONNX model files (the protobuf messages ModelProto, GraphProto, NodeProto,
// TensorProto, ValueInfoProto), enough to build test models made of standard operators.

type Field = Uint8Array;

function varint(n: number | bigint): number[] {
  let v = BigInt.asUintN(64, BigInt(n));
  const out: number[] = [];
  do {
    let byte = Number(v & 0x7fn);
    v >>= 7n;
    if (v) byte |= 0x80;
    out.push(byte);
  } while (v);
  return out;
}

function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const tag = (field: number, wire: number) => varint((field << 3) | wire);
const int = (field: number, n: number | bigint): Field =>
  Uint8Array.from([...tag(field, 0), ...varint(n)]);
const bytes = (field: number, data: Uint8Array): Field =>
  concat([Uint8Array.from([...tag(field, 2), ...varint(data.length)]), data]);
const str = (field: number, s: string): Field => bytes(field, new TextEncoder().encode(s));
const msg = (field: number, parts: Field[]): Field => bytes(field, concat(parts));
const float = (field: number, f: number): Field => {
  const b = new Uint8Array(4);
  new DataView(b.buffer).setFloat32(0, f, true);
  return concat([Uint8Array.from(tag(field, 5)), b]);
};

export const FLOAT = 1;
export const INT64 = 7;
export const BOOL = 9;

export type Dim = number | string;

export interface Tensor {
  name: string;
  type: typeof FLOAT | typeof INT64;
  dims: number[];
  values: ArrayLike<number> | ArrayLike<bigint>;
}

function tensorProto(t: Tensor): Field[] {
  const raw =
    t.type === FLOAT
      ? new Uint8Array(Float32Array.from(t.values as ArrayLike<number>).buffer)
      : new Uint8Array(
          BigInt64Array.from(Array.from(t.values as ArrayLike<number | bigint>, (v) => BigInt(v)))
            .buffer,
        );
  return [...t.dims.map((d) => int(1, d)), int(2, t.type), str(8, t.name), bytes(9, raw)];
}

export type Attr =
  | { name: string; i: number }
  | { name: string; f: number }
  | { name: string; ints: number[] }
  | { name: string; t: Tensor };

function attribute(a: Attr): Field {
  if ("i" in a) return msg(5, [str(1, a.name), int(3, a.i), int(20, 2)]);
  if ("f" in a) return msg(5, [str(1, a.name), float(2, a.f), int(20, 1)]);
  if ("ints" in a) return msg(5, [str(1, a.name), ...a.ints.map((v) => int(8, v)), int(20, 7)]);
  return msg(5, [str(1, a.name), msg(5, tensorProto(a.t)), int(20, 4)]);
}

export interface Node {
  op: string;
  inputs: string[];
  outputs: string[];
  attrs?: Attr[];
}

export interface Value {
  name: string;
  type: number;
  shape: Dim[];
}

function valueInfo(field: number, v: Value): Field {
  const dims = v.shape.map((d) => msg(1, [typeof d === "number" ? int(1, d) : str(2, d)]));
  return msg(field, [str(1, v.name), msg(2, [msg(1, [int(1, v.type), msg(2, dims)])])]);
}

export interface Graph {
  name: string;
  nodes: Node[];
  initializers: Tensor[];
  inputs: Value[];
  outputs: Value[];
}

/** A complete model file (IR version 8, default operator set 17). */
export function encodeModel(graph: Graph): Uint8Array {
  const nodes = graph.nodes.map((n, i) =>
    msg(1, [
      ...n.inputs.map((s) => str(1, s)),
      ...n.outputs.map((s) => str(2, s)),
      str(3, `${n.op}_${i}`),
      str(4, n.op),
      ...(n.attrs ?? []).map(attribute),
    ]),
  );
  const g = msg(7, [
    ...nodes,
    str(2, graph.name),
    ...graph.initializers.map((t) => msg(5, tensorProto(t))),
    ...graph.inputs.map((v) => valueInfo(11, v)),
    ...graph.outputs.map((v) => valueInfo(12, v)),
  ]);
  return concat([int(1, 8), str(2, "pelundra-tests"), g, msg(8, [str(1, ""), int(2, 17)])]);
}

/** Shorthands for the test models' constants and nodes. */
export const f32 = (name: string, dims: number[], values: number[]): Tensor => ({
  name,
  type: FLOAT,
  dims,
  values,
});
export const i64 = (name: string, dims: number[], values: number[]): Tensor => ({
  name,
  type: INT64,
  dims,
  values,
});
export const node = (
  op: string,
  inputs: string[],
  outputs: string[],
  attrs: Node["attrs"] = [],
): Node => ({ op, inputs, outputs, attrs });
