// Our side of the round trip, the way the Documents tab runs a file: the one entry of the formats
// with an engine that answers at once, every string upper-cased (so every paragraph is written
// anew, as the reference changes every paragraph) or, to show what is saved when nothing changes,
// unchanged. The containers inflate and deflate through Node's zlib, standing in for the web
// view's native compression streams.
import { translateDocument } from "../../../web/formats/index";
import { setPlatformCodec } from "../../../web/formats/zip";
import { zlibCodec } from "./zlib-codec";

setPlatformCodec(zlibCodec);

export async function translateReport(bytes: Uint8Array, change: boolean): Promise<Uint8Array> {
  const answer = change ? (s: string) => s.toUpperCase() : (s: string) => s;
  const result = await translateDocument(
    "docx",
    bytes,
    { translate: async (strings) => strings.map(answer) },
    { fileName: "report.docx", target: "fra_Latn" },
  );
  return result.bytes;
}
