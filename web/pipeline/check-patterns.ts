// Language-keyed pattern tables of the output checks. Rows are keyed by the
// first three letters of a FLORES code, so zho covers Simplified and
// Traditional alike. None of these patterns carries the g flag: they are only
// ever used with test(), and a global pattern would carry lastIndex between
// calls.
//
// The \b, \w and \d in these rows are ASCII-only, and the rows rely on it
// (a \b beside a non-ASCII letter holds only where an ASCII word character
// stands on its other side). Where a letter boundary is wanted, the rows use
// (?<![\p{L}]) / (?![\p{L}]) lookarounds. Every zero-width non-joiner is
// written as \u200C so that it survives editors and copy-paste.

export type PatternTable = Readonly<Record<string, RegExp>>;

/** "not ... until / unless" constructions whose sense an engine tends to flip. */
export const INVERSION_PATTERNS: readonly RegExp[] = [
  /\b(?:not|never|no|cannot|\w+n't)\b[^.!?]*\b(?:until|unless|except|before)\b/i,
  /لن[^.!؟]*إلا|لا[^.!؟]*إلا\s+بعد|ما\s+لم/,
  /نمی[^.!؟]*مگر|مگر\s+(?:پس\s+از|اینکه)|تا\s+زمانی\s+که[^.!؟]*نمی/,
  /ne\s+\w+[^.!?]*qu(?:'|e\s)?apr[eè]s|sauf\s+(?:si|apr[eè]s)/i,
  /\bno\b[^.!?]*\bhasta\b|\ba\s+menos\s+que\b/i,
  /(?:^|\s)не\s[^.!?]*(?:до\s+тех\s+пор|пока\s+не)|(?:^|\s)не[а-я]*[^.!?]*пока\s+не|только\s+после/i,
  /除非|直到[^。！？]*才/,
  /(?:まで|ない限り|なければ)[^。！？]*(?:ない|ません)|:?限り/,
  /(?:까지는|않는\s*한|하지\s*않으면)[^.!?。]*(?:않|없)/,
  /จนกว่า|เว้นแต่/,
  /chỉ[^.!?]*sau\s+khi|trừ\s+khi/i,
  /-?m[ae]d[ıi]k[çc][ae]|olmad[ıi]k[çc]a|s[üu]rece[^.!?]*m[ae]z/i,
];

export const NEGATION_PATTERNS: PatternTable = {
  eng: /\b(?:not|no|never|n't|without|cannot)\b/i,
  fas: /نمی|نیست|نخواهد|هرگز|بدون|مگر|نکنید|نکن|ندهید|نده|نشوید|ندارند|ندارد|نباید/,
  arb: /(?:^|[^\p{L}])[وف]?(?:لن|لا|لم|ليس|ليست)(?![\p{L}])|غير|إلا|دون|بدون/u,
  vie: /\b(?:không|chưa|đừng|chẳng)\b/i,
  tha: /ไม่|มิได้|ห้าม/,
  spa: /\b(?:no|nunca|sin|jamás)\b/i,
  fra: /\b(?:ne|pas|non|jamais|sans|aucun[e]?)\b/i,
  deu: /\b(?:nicht|kein[e]?[nms]?|nie(?:mals)?|ohne)\b/i,
  rus: /(?:^|[^\p{L}])(?:не|нет|ни|без|нельзя|никогда)(?![\p{L}])|(?:^|[^\p{L}])не(?:возмож|верн|льзя|достаточн|доступн|прав)/iu,
  zho: /不|没|无|非|未|别/,
  jpn: /ない|ません|ず|なく|禁止/,
  kor: /않|없|안 |못 |아니/,
  tur: /m[ae]y[ae]c[ae]k|m[ae]z(?:s[ıi]n[ıi]z)?\b|m[ae]d[ıi]|değil|yok\b|asla|hariç|olmadan/i,
  hin: /नहीं|मत|बिना|कभी नहीं/,
  por: /\b(?:não|nunca|sem|jamais)\b/i,
  ita: /\b(?:non|mai|senza|nessun[oa]?)\b/i,
  ind: /\b(?:tidak|bukan|jangan|tanpa|belum)\b/i,
  heb: /לא\s|אין|בלי|לעולם/,
};

/** Words for "within" (a time limit), the reading an "until" rewrite must not produce. */
export const WITHIN_PATTERNS: PatternTable = {
  eng: /\bwithin\b/i,
  tur: /içinde|zarfında/i,
  fas: /ظرف|در\s+عرض|در\s+مدت/,
  arb: /خلال|في\s+غضون/,
  zho: /之内|以内|内/,
  jpn: /以内/,
  kor: /이내/,
  rus: /в\s+течение/i,
  spa: /dentro\s+de/i,
  fra: /dans\s+les|d'ici/i,
  deu: /innerhalb/i,
  por: /dentro\s+de/i,
  ita: /entro\b/i,
  vie: /trong\s+vòng/i,
  tha: /ภายใน/,
  hin: /के\s+भीतर|के\s+अंदर/,
  ind: /dalam\s+waktu/i,
  heb: /בתוך/,
};

/** Sources that say "noon" may become 12:00 in the translation. */
export const NOON_PATTERN = /noon|midday|mediod[ií]a|midi\b|mittag|ظهر|نیم\u200C?روز|正午|полдень/i;

/** Sources that say "midnight" may become 00:00, 24:00 or 0:00. */
export const MIDNIGHT_PATTERN =
  /midnight|medianoche|minuit|mitternacht|نیمه[\s\u200C]?شب|真夜中|полночь/i;
