// Zip containers read and written in memory. Reading follows the central directory the way zip
// readers do and refuses what they refuse: no entries, sizes or CRCs that disagree with the data,
// entries that overlap. Every entry keeps its compressed form, so one that is written back
// unchanged is copied with its CRC instead of being deflated again.
//
// The shared codec (errors, CRC-32, raw deflate) is in zip-codec.ts, reading in zip-read.ts and
// writing in zip-write.ts; the rest of the formats use them through this module.

export {
  ContainerError,
  crc32,
  defaultCodec,
  fflateCodec,
  setPlatformCodec,
  storedBlocks,
  type ContainerErrorCode,
  type DeflateCodec,
} from "./zip-codec";
export { readZip, type ReadOptions, type StoredForm, type ZipEntry } from "./zip-read";
export { writeZip, type WriteOptions } from "./zip-write";
