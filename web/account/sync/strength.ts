// How strong a sync passphrase looks, for the panel's hint.

export type PassphraseStrength = "too-short" | "weak" | "okay" | "strong";

export function passphraseStrength(text: string): PassphraseStrength {
  const n = text.length;
  if (n < 8) return "too-short";
  const classes = [/[a-z]/, /[A-Z]/, /[0-9]/, /[^a-zA-Z0-9]/].filter((re) => re.test(text)).length;
  const score = n + 4 * classes;
  if (n >= 16 || score >= 24) return "strong";
  if (n >= 12 || score >= 18) return "okay";
  return "weak";
}
