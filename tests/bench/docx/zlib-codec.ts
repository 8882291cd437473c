// Node's own zlib as the containers' codec, standing in for the web view's compression streams:
// WebKit's are native, one zlib call per chunk written (and deflate at level 5), while Node's are
// script over its zlib that hand each 16 KiB of output through promises. Same checks and errors
// as the streams' codec.
import { crc32, deflateRawSync, inflateRawSync } from "node:zlib";
import { ContainerError, type DeflateCodec } from "../../../web/formats/zip";

const tooLong = (name: string) =>
  new ContainerError("size", `container entry "${name}" holds more data than its declared size`);

export const zlibCodec: DeflateCodec = {
  crc: (data, previous = 0) => crc32(data, previous),
  async inflate(data, size, crc, name, keep) {
    let out: Uint8Array;
    try {
      // Stops at one byte past the declared size, so a bomb never inflates.
      out = inflateRawSync(data, { maxOutputLength: size + 1 });
    } catch (error) {
      if ((error as { code?: string }).code === "ERR_BUFFER_TOO_LARGE") throw tooLong(name);
      throw new ContainerError(
        "damaged",
        `container entry "${name}" is damaged: its compressed data does not inflate`,
      );
    }
    if (out.length > size) throw tooLong(name);
    if (out.length < size) {
      throw new ContainerError(
        "size",
        `container entry "${name}" holds less data than its declared size`,
      );
    }
    if (crc32(out) !== crc) {
      throw new ContainerError(
        "crc",
        `container entry "${name}" is damaged: its CRC does not match its data`,
      );
    }
    return keep ? out : null;
  },
  async deflate(data) {
    return deflateRawSync(data, { level: 5 });
  },
};
