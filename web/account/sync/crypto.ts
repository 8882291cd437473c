// The sync's cryptography on WebCrypto: a PBKDF2-SHA-256 key from the passphrase, AES-GCM with a
// fresh 12-byte nonce per blob and the blob's dataset as additional data, and standard padded
// base64.
import { WrongPassphraseError } from "./errors";

export const PBKDF2_ITERATIONS = 310000;
export const SALT_BYTES = 16;
export const IV_BYTES = 12;
const CHUNK = 32768;

/** The encrypted parts of a blob, base64. */
export interface EncryptedBlob {
  iv: string;
  ciphertext: string;
}

function subtle(): SubtleCrypto {
  const s = globalThis.crypto?.subtle;
  if (!s) throw new Error("WebCrypto unavailable in this environment");
  return s;
}

/**
 * Base64 of any size: the binary string is built 32768 bytes at a time (no call takes the whole
 * buffer as arguments) and encoded once, so no padding lands mid-stream.
 */
export function bytesToBase64(bytes: Uint8Array): string {
  let bin = "";
  for (let i = 0; i < bytes.length; i += CHUNK) {
    bin += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(bin);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

export function randomBytes(n: number): Uint8Array<ArrayBuffer> {
  return globalThis.crypto.getRandomValues(new Uint8Array(n));
}

/** The blob key: not extractable, for encrypt and decrypt. */
export async function deriveKey(passphrase: string, saltB64: string): Promise<CryptoKey> {
  const s = subtle();
  const material = await s.importKey("raw", new TextEncoder().encode(passphrase), "PBKDF2", false, [
    "deriveKey",
  ]);
  return s.deriveKey(
    {
      name: "PBKDF2",
      hash: "SHA-256",
      salt: base64ToBytes(saltB64),
      iterations: PBKDF2_ITERATIONS,
    },
    material,
    { name: "AES-GCM", length: 256 },
    false,
    ["encrypt", "decrypt"],
  );
}

/**
 * The format of the blobs this version writes: 2 binds each blob to its dataset. Blobs of
 * format 1 carry no binding, so the site could serve one dataset's copy in another's place.
 */
export const BLOB_FORMAT = 2;

/**
 * The additional data of a blob of `dataset`: its name and the blob format. A blob moved to
 * another dataset's slot, or read as another format, fails authentication like a changed byte.
 */
export function blobBinding(dataset: string): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(`pelundra-sync/${BLOB_FORMAT}/${dataset}`);
}

const gcm = (iv: Uint8Array<ArrayBuffer>, binding?: Uint8Array<ArrayBuffer>): AesGcmParams =>
  binding ? { name: "AES-GCM", iv, additionalData: binding } : { name: "AES-GCM", iv };

/**
 * Encrypts the UTF-8 of `plaintext`, bound to `binding` when one is given (every blob this
 * version writes has one); `iv` is for known-answer tests only.
 */
export async function encryptText(
  key: CryptoKey,
  plaintext: string,
  iv: Uint8Array<ArrayBuffer> = randomBytes(IV_BYTES),
  binding?: Uint8Array<ArrayBuffer>,
): Promise<EncryptedBlob> {
  const out = await subtle().encrypt(gcm(iv, binding), key, new TextEncoder().encode(plaintext));
  return { iv: bytesToBase64(iv), ciphertext: bytesToBase64(new Uint8Array(out)) };
}

/**
 * Decrypts a blob sealed with `binding` (or with none); a wrong key, a changed byte, another
 * binding or malformed base64 is `WrongPassphraseError`.
 */
export async function decryptText(
  key: CryptoKey,
  blob: EncryptedBlob,
  binding?: Uint8Array<ArrayBuffer>,
): Promise<string> {
  const s = subtle();
  let plain: ArrayBuffer;
  try {
    plain = await s.decrypt(
      gcm(base64ToBytes(blob.iv), binding),
      key,
      base64ToBytes(blob.ciphertext),
    );
  } catch {
    throw new WrongPassphraseError();
  }
  return new TextDecoder().decode(plain);
}

/**
 * Opens the blob of `dataset`: bound to it, or, when `acceptUnbound`, a blob of the format
 * before binding. `bound` tells which it was; anything else is `WrongPassphraseError`.
 */
export async function openBlob(
  key: CryptoKey,
  blob: EncryptedBlob,
  dataset: string,
  acceptUnbound: boolean,
): Promise<{ text: string; bound: boolean }> {
  try {
    return { text: await decryptText(key, blob, blobBinding(dataset)), bound: true };
  } catch (e) {
    if (!acceptUnbound) throw e;
  }
  return { text: await decryptText(key, blob), bound: false };
}

/** The blob's size as the status shows it: base64 length × 3 / 4, rounded down. */
export const estimateBytes = (b64: string): number => Math.floor((b64.length * 3) / 4);
