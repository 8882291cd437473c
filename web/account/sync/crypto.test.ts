import { randomBytes as nodeRandomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import {
  base64ToBytes,
  blobBinding,
  bytesToBase64,
  decryptText,
  deriveKey,
  encryptText,
  openBlob,
} from "./crypto";
import { WrongPassphraseError } from "./errors";
import { passphraseStrength } from "./strength";

// Made apart from this code with node:crypto (pbkdf2Sync, aes-256-gcm); decrypting it catches a
// wrong hash, iteration count, key length, text encoding or tag position.
const KAT = {
  passphrase: "correct horse battery staple",
  salt: "AAECAwQFBgcICQoLDA0ODw==",
  iv: "oKGio6Slpqeoqaqr",
  plaintext:
    '{"format":1,"records":{"*|Cloud":{"u":1700000000000,"v":{"term":"Cloud","translation":"Wolke","updatedAt":1700000000000}}},"tombstones":{}}',
  ciphertext:
    "nNpYmcoeemRkYX0S1RD5jOIajXqOUOpY2hMdCj+76rzwG22SfqFK2bFW3P4d3695w06vrJm3/hMqJKIeO7Sp2Rfoliqzf7rWk0vF8kfICLACqNWf5o9xjaKPpHAAkLxrKMyUrO3hSa6DBaZiYDaxOoYId8H7U5njVSK7cbm8xvPr81rV5Q51i5IlMF9VVmbY1837g/c1tthuG5A=",
};

// The same plaintext, key and nonce with the additional data "pelundra-sync/2/glossary" (setAAD):
// only the tag differs.
const BOUND_KAT = {
  iv: KAT.iv,
  ciphertext:
    "nNpYmcoeemRkYX0S1RD5jOIajXqOUOpY2hMdCj+76rzwG22SfqFK2bFW3P4d3695w06vrJm3/hMqJKIeO7Sp2Rfoliqzf7rWk0vF8kfICLACqNWf5o9xjaKPpHAAkLxrKMyUrO3hSa6DBaZiYDaxOoYId8H7U5njVSK7cbm8xvPr81rV5Q51i5IlMFrGgTpr5WkuzB3MOUUdLwU=",
};

describe("sync crypto", () => {
  it("decrypts and re-creates the known-answer vector", async () => {
    const key = await deriveKey(KAT.passphrase, KAT.salt);
    expect(key.extractable).toBe(false);
    expect(await decryptText(key, KAT)).toBe(KAT.plaintext);
    const again = await encryptText(key, KAT.plaintext, base64ToBytes(KAT.iv));
    expect(again).toEqual({ iv: KAT.iv, ciphertext: KAT.ciphertext });
  });

  it("binds a blob to its dataset as the known-answer vector does", async () => {
    const key = await deriveKey(KAT.passphrase, KAT.salt);
    const glossary = blobBinding("glossary");
    expect(new TextDecoder().decode(glossary)).toBe("pelundra-sync/2/glossary");
    expect(await decryptText(key, BOUND_KAT, glossary)).toBe(KAT.plaintext);
    expect(await encryptText(key, KAT.plaintext, base64ToBytes(KAT.iv), glossary)).toEqual(
      BOUND_KAT,
    );
    // Read in another dataset's place, or as a blob without the binding, it does not open.
    for (const binding of [blobBinding("history"), blobBinding("tm"), undefined]) {
      await expect(decryptText(key, BOUND_KAT, binding)).rejects.toThrow(WrongPassphraseError);
    }
    await expect(decryptText(key, KAT, glossary)).rejects.toThrow(WrongPassphraseError);
    expect(await openBlob(key, BOUND_KAT, "glossary", false)).toEqual({
      text: KAT.plaintext,
      bound: true,
    });
    expect(await openBlob(key, KAT, "glossary", true)).toEqual({
      text: KAT.plaintext,
      bound: false,
    });
    await expect(openBlob(key, KAT, "glossary", false)).rejects.toThrow(WrongPassphraseError);
    await expect(openBlob(key, BOUND_KAT, "history", true)).rejects.toThrow(WrongPassphraseError);
  });

  it("takes a wrong passphrase or a changed byte as a wrong passphrase", async () => {
    const wrong = await deriveKey("correct horse battery stapler", KAT.salt);
    await expect(decryptText(wrong, KAT)).rejects.toThrow(WrongPassphraseError);
    const key = await deriveKey(KAT.passphrase, KAT.salt);
    const bytes = base64ToBytes(KAT.ciphertext);
    bytes[5]! ^= 1;
    await expect(decryptText(key, { ...KAT, ciphertext: bytesToBase64(bytes) })).rejects.toThrow(
      "wrong passphrase — this data was encrypted with a different passphrase",
    );
  });

  it("uses a fresh nonce for every encryption", async () => {
    const key = await deriveKey(KAT.passphrase, KAT.salt);
    const a = await encryptText(key, "same");
    const b = await encryptText(key, "same");
    expect(base64ToBytes(a.iv)).toHaveLength(12);
    expect(a.iv).not.toBe(b.iv);
    expect(a.ciphertext).not.toBe(b.ciphertext);
  });

  // 32768 is not a multiple of 3: encoding chunk by chunk would put padding mid-stream.
  it("round-trips large buffers in base64 as Node encodes them", () => {
    const bytes = new Uint8Array(nodeRandomBytes(100_000));
    const b64 = bytesToBase64(bytes);
    expect(b64).toBe(Buffer.from(bytes).toString("base64"));
    expect(base64ToBytes(b64)).toEqual(bytes);
  });
});

describe("passphraseStrength", () => {
  it.each([
    ["abcdefg", "too-short"],
    ["abcdefgh", "weak"],
    ["abcDEF12", "okay"],
    ["abcDEF1!", "strong"],
    ["abcdefghijkl", "okay"],
    ["aaaaaaaaaaaaaaaa", "strong"],
  ] as const)("%j is %s", (text, want) => expect(passphraseStrength(text)).toBe(want));
});
