/** Decodes an 8-bit RGB or RGBA PNG (not interlaced) into RGBA pixels, row by row. */
export function decodePng(buf: Buffer): { width: number; height: number; rgba: Uint8Array };
