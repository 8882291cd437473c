// Modal sense categories: for each, one pattern per language that matches that
// language's ordinary words for the sense. A category is checked only when
// both the source and the target language have a row.
//
// Anchoring follows the script: Romance rows start words with (?:^|\s) or \b
// (ASCII \b is safe only beside ASCII letters, so words that end in an accented
// letter use (?![\p{L}]) instead); Cyrillic, Hebrew, Arabic, Vietnamese and
// Hindi rows use letter lookarounds where a bare substring would hit inside
// unrelated words (Hebrew כל in אוכל, Hindi हर in शहर); scripts written
// without spaces match bare substrings.

import type { PatternTable } from "./check-patterns";

export type SenseCategoryName =
  | "obligation"
  | "permission"
  | "universal"
  | "exclusive"
  | "comparison"
  | "multiplier"
  | "conditional";

export interface SenseCategory {
  readonly name: SenseCategoryName;
  /** The warning attached when the source has the sense and the output lacks it. */
  readonly warning: string;
  readonly patterns: PatternTable;
}

const obligation: PatternTable = {
  eng: /\b(?:must|shall|required?|obligat|have\s+to|has\s+to|need\s+to|mandatory)\b/i,
  fas: /باید|بایستی|ملزم|اجباری|لازم/,
  arb: /يجب|ينبغي|يتعين|يتعيّن|يلزم|لازم|ملزم|إلزامي|مطلوب|لا\s*بد/,
  zho: /须|須|务必|務必|应当|應當|应该|應該|不得不|需要|义务|義務|强制|強制/,
  jpn: /なければ(?:なら|なり|いけ)|なくては(?:なら|なり|いけ)|ねばならな|必須|必要|義務|べき/,
  kor: /야\s*(?:하|합|한|해|할|됩|된|되|돼)|반드시|필수|의무|필요/,
  tur: /zorunda|zorunlu|mecbur|gerek|m[ae]l[ıi](?:d[ıi]r|s[ıi]n(?:[ıi]z)?|y[ıi]z)(?![\p{L}])/iu,
  rus: /(?:^|[^\p{L}])(?:долж[ен]|обязан|обязательн|необходим|нужн|надо|следует|требуется)/iu,
  spa: /(?:^|\s)(?:debe|debo|debí|tiene[ns]?\s+que|tengo\s+que|hay\s+que|obligatori|obligad|requier|requerid|necesari)/i,
  fra: /(?:^|\s)(?:doi[st]|doivent|devez|devons|devr|faut|oblig|tenue?s?\s+de|requis|exig|nécessaire)/i,
  deu: /(?:^|\s)(?:muss|müssen|müsst|erforderlich|verpflichtet|hat\s+zu|benötig)/i,
  vie: /(?<![\p{L}])(?:phải|bắt\s+buộc|buộc|nghĩa\s+vụ|cần)(?![\p{L}])/iu,
  tha: /ต้อง|จำเป็น|บังคับ|มีหน้าที่/,
  hin: /चाहिए|आवश्यक|अनिवार्य|ज\u093C?रूरी|\u095Bरूरी|बाध्य/,
  por: /(?:^|\s)(?:dev[eo]|dever|t[eê]m\s+(?:de|que)|obrigat[óo]ri|necessári|é\s+preciso|precisa|requer|exig)/i,
  ita: /(?:^|\s)(?:dev[eio]|dovr|obbligat|necessari|bisogna|occorre|tenut[oaie]\s+a|richiest)/i,
  ind: /\b(?:harus|wajib|diwajibkan|diharuskan|perlu|mesti|berkewajiban)\b/i,
  heb: /חייב|צרי[כך]|חובה|נדרש|מחויב|מוכרח/,
};

const permission: PatternTable = {
  eng: /\b(?:may|allowed|permitted|entitled|have\s+the\s+right)\b/i,
  fas: /می[\s\u200C]?توان|مجاز|اجازه|حق\s+دار|امکان|می\u200C?شود\s+درخواست/,
  arb: /يجوز|يمكن|مسموح|يسمح|يحق|بإمكان|الحق\s+في/,
  zho: /可以|允许|允許|准许|准許|有权|有權|许可|許可|得以/,
  jpn: /ても(?:よい|いい|良い|構わ|かまわ)|できる|できま|許可|許され|認められ|権利|可能/,
  kor: /도\s*(?:된|됩|돼|되|좋)|수\s*있|허용|허가|권리|가능/,
  tur: /izin|serbest|yetki|hakk[ıi]|[ae]bilir/i,
  rus: /(?:^|[^\p{L}])(?:мож|вправе|разреш|допуска|име(?:ет|ете|ют)\s+право|право\s+на)/iu,
  spa: /(?:^|\s)(?:pued[eo]|podr[áa]|podemos|permit|autoriza|(?:tiene[ns]?|tengo)\s+derecho|derecho\s+a)/i,
  fra: /(?:^|\s)(?:peu[tx]|peuvent|pouvez|pouvons|pourr|autoris|permis|perme|(?:a|ont|avez|avons)\s+le\s+droit|droit\s+de)/i,
  deu: /(?:^|\s)(?:darf|dürfen|dürft|kann|können|erlaubt|berechtigt)/i,
  vie: /(?<![\p{L}])(?:được\s+phép|có\s+thể|có\s+quyền|cho\s+phép|được\s+quyền)(?![\p{L}])/iu,
  tha: /อนุญาต|สามารถ|มีสิทธิ|อาจ/,
  hin: /सक(?:त[ेाी]|े)|अनुमत|इजाज\u093C?त|अधिकार/,
  por: /(?:^|\s)(?:pode|poder[áã]|podemos|permit|autoriz|t[eê]m\s+(?:o\s+)?direito|direito\s+a)/i,
  ita: /(?:^|\s)(?:può|puoi|posso|possono|possiamo|potr|consentit|permess|autorizzat|(?:ha|hanno|hai)\s+(?:il\s+)?diritto|diritto\s+(?:a|di))/i,
  ind: /\b(?:boleh|diperbolehkan|dapat|bisa|diizinkan|izin|berhak|mengizinkan)\b/i,
  heb: /רשאי|מותר|יכול|זכאי|מורשה|רשות|הזכות/,
};

const universal: PatternTable = {
  eng: /\b(?:all|every|always|anytime|each|everyone|everything|whenever)\b|\b(?:not|n't|never|no|without|cannot|nobody|nothing)\b[^.!?]{0,40}\bany\b/i,
  fas: /همه|هر\s|همیشه|تمام|کلیه|هرگونه|هر\s*زمان/,
  arb: /(?:^|[^\p{L}])[وفبل]?كل(?:ها|هم|ّ)?(?![\p{L}])|جميع|دائم|دوم[اًا]|أي\s+وقت/u,
  zho: /所有|每|全部|一切|总是|總是|始终|始終|永远|永遠|任何|随时|隨時/,
  jpn: /すべて|全て|全部|毎|常に|いつも|いつでも|各|あらゆる|誰でも|何でも/,
  kor: /모든|모두|항상|언제나|언제든|전부|매번|매일|각각|누구나|무엇이든/,
  tur: /(?:^|\s)(?:tüm|bütün|her|hep|daima)/i,
  rus: /(?:^|[^\p{L}])(?:вс[еёяю]|весь|всех|всем|всеми|всегда|всяк\p{L}*|кажд\p{L}*|люб(?:ой|ая|ое|ые|ого|ую|ом|ым|ых))(?![\p{L}])/iu,
  spa: /(?:^|\s)(?:tod[oa]s?|cada|siempre|cualquiera?)\b/i,
  fra: /(?:^|\s)(?:tou(?:te?s?|s)|chaque|toujours|n['’]importe|quiconque)\b/i,
  deu: /(?:^|\s)(?:alle[nrs]?|jede[nrs]?|immer|sämtliche|stets|jederzeit)/i,
  vie: /(?<![\p{L}])(?:tất\s+cả|mọi|luôn|mỗi|bất\s+k[ỳì]|bất\s+cứ|toàn\s+bộ)(?![\p{L}])/iu,
  tha: /ทั้งหมด|ทุก|เสมอ|ตลอด|ใด\s*ๆ/,
  hin: /(?<![\p{L}\p{M}])(?:सभी|सब|हर|हमेशा|प्रत्येक|सदैव|सदा)(?![\p{L}\p{M}])|कोई\s+भी/u,
  por: /(?:^|\s)(?:tod[oa]s?|cada|sempre|qualquer|quaisquer)\b/i,
  ita: /(?:^|\s)(?:tutt[oiae]|ogni|ognuno|sempre|qualsiasi|qualunque|ciascun[oa]?)\b/i,
  ind: /\b(?:semua|setiap|selalu|seluruh|segala|tiap|senantiasa|kapan\s*pun|siapa\s*pun|apa\s*pun)\b/i,
  heb: /(?<![\p{L}])[ובלמש]?(?:כל|כול[םןוה])(?![\p{L}])|תמיד|כלשה[וי]/u,
};

const exclusive: PatternTable = {
  eng: /\b(?:only|solely|exclusively|merely|just(?=\s+(?:one|a|the|for|to)))\b/i,
  fas: /فقط|تنها|صرفاً|صرفا/,
  arb: /فقط|حصر|وحده|وحدها|مجرد/,
  zho: /只|仅|僅|唯一|惟有|单独|單獨|专门|專門/,
  jpn: /のみ|だけ|唯一|専ら|もっぱら|単に/,
  kor: /오직|오로지|단지|뿐|유일|전용|[가-힣]만(?=[\s.,!?]|$)/,
  tur: /sadece|yaln[ıi]z|yegane|münhas[ıi]ran/i,
  rus: /(?:^|[^\p{L}])(?:только|лишь|исключительно|единственн|сугубо)/iu,
  spa: /(?:^|\s)(?:s[oó]lo|solamente|únicamente|exclusivamente|meramente)(?![\p{L}])/iu,
  fra: /(?:^|\s)(?:seul(?:e|s|es|ement)?|uniquement|exclusivement|simplement)\b/i,
  deu: /(?:^|\s)(?:nur|lediglich|ausschließlich|bloß)/i,
  vie: /(?<![\p{L}])(?<!địa\s)chỉ(?![\p{L}])|duy\s+nhất|độc\s+quyền|đơn\s+thuần/iu,
  tha: /เท่านั้น|เพียง|เฉพาะ/,
  hin: /केवल|सिर्फ|मात्र/,
  por: /(?:^|\s)(?:apenas|somente|unicamente|exclusivamente|meramente|só)(?![\p{L}])/iu,
  ita: /(?:^|\s)(?:solo|soltanto|solamente|unicamente|esclusivamente|meramente)\b/i,
  ind: /\b(?:hanya|semata(?:-mata)?|satu-satunya|sekadar|cuma|eksklusif)\b/i,
  heb: /(?<![\p{L}])[וש]?רק(?![\p{L}])|בלבד|בלעדי/u,
};

const comparison: PatternTable = {
  eng: /\b(?:more\s+than|less\s+than|at\s+least|at\s+most|exceed|greater|fewer|minimum|maximum|up\s+to)\b/i,
  fas: /بیشتر|بیش\s+از|کمتر|حداقل|حداکثر|دست\u200Cکم|تجاوز|فراتر/,
  arb: /أكثر|أقل|تجاوز|يتجاوز|يزيد\s+(?:عن|على)|أدنى|أقصى/,
  zho: /超过|超過|多于|多於|少于|少於|低于|低於|高于|高於|至少|最多|最少|以上|以下|不超|上限|下限|最低|最高/,
  jpn: /以上|以下|未満|超え|超過|少なくとも|最大|最小|最低|最高|上限|下限|より多|より少/,
  kor: /이상|이하|초과|미만|최소|최대|최저|최고|적어도|보다\s*(?:많|적|크|작)|넘(?:는|지|으|어)/,
  tur: /fazla|daha\s+(?:çok|az)|en\s+(?:az|çok|fazla)|aşan|aşma|aşam|asgari|azami|minimum|maksimum/i,
  rus: /(?:^|[^\p{L}])(?:более|менее|больше|меньше|свыше|миним|максим|превыш|по\s+крайней\s+мере)/iu,
  spa: /(?:^|\s)(?:más\s+de|menos\s+de|al\s+menos|por\s+lo\s+menos|mínim|máxim|super[aeó]|exced)/i,
  fra: /(?:^|\s)(?:plus\s+d[e'’]|moins\s+d[e'’]|au\s+(?:moins|plus)|minim|maxim|dépass|excéd|supérieure?s?\s+à|inférieure?s?\s+à)/i,
  deu: /(?:^|\s)(?:mehr\s+als|weniger\s+als|mindestens|höchstens|übersteig|überschreit|bis\s+zu)/i,
  vie: /(?<![\p{L}])(?:hơn|ít\s+nhất|nhiều\s+nhất|tối\s+đa|tối\s+thiểu|vượt|không\s+quá|lên\s+(?:đến|tới))(?![\p{L}])/iu,
  tha: /มากกว่า|น้อยกว่า|อย่างน้อย|อย่างมาก|เกิน|สูงสุด|ต่ำสุด|ขั้นต่ำ/,
  hin: /अधिक(?!ार)|ज\u093C?्यादा|से\s+कम|न्यूनतम/,
  por: /(?:^|\s)(?:mais\s+de|menos\s+de|pelo\s+menos|no\s+(?:mínimo|máximo)|mínim|máxim|exced|ultrapass|superior\s+a|inferior\s+a)/i,
  ita: /(?:^|\s)(?:più\s+di|meno\s+di|almeno|al\s+(?:massimo|minimo)|minim|massim|super[aio]|ecced|inferiore\s+a)/i,
  ind: /\b(?:lebih\s+dari|kurang\s+dari|setidaknya|sekurang-kurangnya|paling\s+(?:sedikit|banyak)|maksimal|minimal|maksimum|minimum|melebihi|melampaui)\b/i,
  heb: /יותר\s+מ|פחות\s+מ|לפחות|לכל\s+היותר|מקסימום|מינימום|מרבי|מזערי|עול(?:ה|ים|ות)\s+על|חורג|מעל\s+ל/,
};

const multiplier: PatternTable = {
  eng: /more\s+than\s+(?:twice|double|triple|half)|over\s+(?:twice|double)/i,
  fas: /بیش(?:تر)?\s*از\s*(?:دو|سه|نصف)|بیش[^.!؟]{0,12}برابر/,
  arb: /ضعف|أضعاف|مرتين|ثلاث\s+مرات|ثلاثة\s+أمثال/,
  zho: /倍|翻一番|翻番/,
  jpn: /倍/,
  kor: /(?:두|세|네|[0-9]+)\s*배|갑절|곱절/,
  tur: /(?:iki|üç|dört|[0-9]+)\s+kat|misli/i,
  rus: /вдвое|втрое|вчетверо|в\s+(?:два|три|четыре|[0-9]+)\s+раза|двукратн|тр[её]хкратн/iu,
  spa: /doble|triple|(?:dos|tres|cuatro)\s+veces/i,
  fra: /doubl|tripl|(?:deux|trois|quatre)\s+fois/i,
  deu: /mehr\s+als\s+das\s+(?:Doppelte|Dreifache)/i,
  vie: /gấp\s+(?:đôi|hai|ba|bốn|[0-9]+)|(?:hai|ba)\s+lần/iu,
  tha: /(?:สอง|สาม|สี่|[0-9]+)\s*เท่า|เท่าตัว/,
  hin: /गुन[ाीे]|दुगन[ाी]/,
  por: /dobro|triplo|(?:duas|três|quatro)\s+vezes/i,
  ita: /doppi|tripl|(?:due|tre|quattro)\s+volte/i,
  ind: /\b(?:dua|tiga|empat)\s+kali\b|lipat/i,
  heb: /פי\s+(?:שניים|שתיים|שלושה|שלוש|ארבעה|[0-9]+)|כפול|כפליים/,
};

// No Japanese row: its conditional forms are verb endings that no short word
// list catches reliably.
const conditional: PatternTable = {
  eng: /\b(?:if|unless|provided\s+that|in\s+case|in\s+the\s+event)\b/i,
  fas: /اگر|چنانچه|در\s+صورت|مگر/,
  arb: /إذا|(?:^|[^\p{L}])[وف]?(?:إن|لو)(?![\p{L}])|في\s+حال|شريطة|بشرط|ما\s+لم/u,
  zho: /如果|假如|假若|倘若|若|除非|只要|要是|情况下|情況下|万一|萬一/,
  kor: /만약|만일|경우|[가-힣]면(?=[\s,]|$)|않는\s*한/,
  tur: /eğer|şayet|durumunda|halinde|takdirde|koşulu|şartıyla|sürece|m[ae]dikçe/i,
  rus: /(?:^|[^\p{L}])(?:если|ежели|при\s+условии|в\s+случае)/iu,
  spa: /(?:^|\s)(?:si|a\s+menos\s+que|siempre\s+que|en\s+caso\s+de|con\s+tal\s+de|salvo\s+que)\b/i,
  fra: /(?:^|\s)(?:si|s['’]ils?)\b|à\s+moins\s+qu|à\s+condition\s+qu|en\s+cas\s+d|pourvu\s+qu|au\s+cas\s+où/i,
  deu: /(?:^|\s)(?:wenn|falls|sofern|es\s+sei\s+denn|im\s+Falle)/i,
  vie: /(?<![\p{L}])(?:nếu|trừ\s+khi|với\s+điều\s+kiện|trong\s+trường\s+hợp|miễn\s+là|giả\s+sử)(?![\p{L}])/iu,
  tha: /ถ้า|หาก|เว้นแต่|ในกรณี|กรณีที่|ตราบใด/,
  hin: /अगर|यदि|बशर्ते|स्थिति\s+में/,
  por: /(?:^|\s)(?:se|caso|a\s+menos\s+que|desde\s+que|contanto\s+que|salvo\s+se|no\s+caso\s+de)\b/i,
  ita: /(?:^|\s)(?:se|qualora|purché|a\s+meno\s+che|nel\s+caso|in\s+caso\s+di|salvo\s+che)(?![\p{L}])/iu,
  ind: /\b(?:jika|jikalau|kalau|apabila|bila|bilamana|asalkan|seandainya|sekiranya|dengan\s+syarat)\b/i,
  heb: /(?<![\p{L}])ו?אם(?![\p{L}])|בתנאי|במקרה|במידה\s+ו|אלא\s+אם/u,
};

export const SENSE_CATEGORIES: readonly SenseCategory[] = [
  {
    name: "obligation",
    warning: 'an obligation ("must / shall") may have been lost — check it',
    patterns: obligation,
  },
  {
    name: "permission",
    warning: 'a permission ("may / allowed") may have been lost — check it',
    patterns: permission,
  },
  {
    name: "universal",
    warning: 'an "all / every / always" may have been lost — check it',
    patterns: universal,
  },
  {
    name: "exclusive",
    warning: 'an "only / solely" may have been lost — check it',
    patterns: exclusive,
  },
  {
    name: "comparison",
    warning: 'a "more / less / at least" bound may have been lost — check it',
    patterns: comparison,
  },
  {
    name: "multiplier",
    warning: 'a "more than twice / double" bound may have been lost — check it',
    patterns: multiplier,
  },
  {
    name: "conditional",
    warning: 'an "if / unless" condition may have been lost — check it',
    patterns: conditional,
  },
];
