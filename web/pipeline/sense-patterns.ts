// Modal sense categories: for each, one pattern per language that matches that
// language's ordinary words for the sense. A category is checked only when
// both the source and the target language have a row.
//
// Anchoring follows the script: Romance rows start words with (?:^|\s) or \b
// (ASCII \b is safe only beside ASCII letters, so words that end in an accented
// letter use (?![\p{L}]) instead); Cyrillic, Hebrew, Arabic, Vietnamese and
// Hindi rows use letter lookarounds where a bare substring would hit inside
// unrelated words (Hebrew כל in אוכל, Hindi हर in शहर); scripts written
// without spaces match bare substrings, with a lookaround where a common word
// holds one (ต้องการ, 一只). A word that also has an everyday meaning without
// the sense is excluded by its context, each beside its row.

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
  // phải is also "right" (bên phải, rẽ phải), part of "is not" (không phải) and the tag
  // question "phải không?".
  vie: /(?<![\p{L}])(?:(?<!(?:bên|rẽ|tay|quẹo|không)\s)phải(?!\s+không(?![\p{L}]))|bắt\s+buộc|buộc|nghĩa\s+vụ|cần)(?![\p{L}])/iu,
  // ต้องการ is "want".
  tha: /ต้อง(?!การ)|จำเป็น|บังคับ|มีหน้าที่/,
  hin: /चाहिए|आवश्यक|अनिवार्य|ज\u093C?रूरी|\u095Bरूरी|बाध्य/,
  // Whole forms of dever: "devolver" (give back) starts with the same letters.
  por: /(?:^|\s)(?:dev(?:o|e|es|em|emos|eria|eriam|erá|erão|ia|iam)(?![\p{L}])|dever(?![\p{L}])|t[eê]m\s+(?:de|que)|obrigat[óo]ri|necessári|é\s+preciso|precisa|requer|exig)/iu,
  ita: /(?:^|\s)(?:dev[eio]|dovr|obbligat|necessari|bisogna|occorre|tenut[oaie]\s+a|richiest)/i,
  ind: /\b(?:harus|wajib|diwajibkan|diharuskan|perlu|mesti|berkewajiban)\b/i,
  heb: /חייב|צרי[כך]|חובה|נדרש|מחויב|מוכרח/,
};

const permission: PatternTable = {
  // "May" after a preposition or before a day number is the month.
  eng: /\b(?:allowed|permitted|entitled|have\s+the\s+right)\b|(?<!\b(?:in|of|since|until|till|from|by|early|late|mid|next|last|this)\s)\bmay\b(?!\s+\d)/i,
  fas: /می[\s\u200C]?توان|مجاز|اجازه|حق\s+دار|امکان|می\u200C?شود\s+درخواست/,
  arb: /يجوز|يمكن|مسموح|يسمح|يحق|بإمكان|الحق\s+في/,
  zho: /可以|允许|允許|准许|准許|有权|有權|许可|許可|得以/,
  // できました also says that something is done or ready.
  jpn: /ても(?:よい|いい|良い|構わ|かまわ)|できる|できま(?!した)|許可|許され|認められ|権利|可能/,
  kor: /도\s*(?:된|됩|돼|되|좋)|수\s*있|허용|허가|권리|가능/,
  // hakkında is "about".
  tur: /izin|serbest|yetki|hakk[ıi](?!nda)|[ae]bilir/i,
  // "Может быть" and "может," are "maybe".
  rus: /(?:^|[^\p{L}])(?:мож(?!ет(?:\s+быть|,))|вправе|разреш|допуска|име(?:ет|ете|ют)\s+право|право\s+на)/iu,
  spa: /(?:^|\s)(?:pued[eo]|podr[áa]|podemos|permit|autoriza|(?:tiene[ns]?|tengo)\s+derecho|derecho\s+a)/i,
  fra: /(?:^|\s)(?:peu[tx]|peuvent|pouvez|pouvons|pourr|autoris|permis|perme|(?:a|ont|avez|avons)\s+le\s+droit|droit\s+de)/i,
  deu: /(?:^|\s)(?:darf|dürfen|dürft|kann|können|erlaubt|berechtigt)/i,
  vie: /(?<![\p{L}])(?:được\s+phép|có\s+thể|có\s+quyền|cho\s+phép|được\s+quyền)(?![\p{L}])/iu,
  // อาจารย์ is "teacher".
  tha: /อนุญาต|สามารถ|มีสิทธิ|อาจ(?!ารย์)/,
  // अधिकारी is "officer".
  hin: /सक(?:त[ेाी]|े)|अनुमत|इजाज\u093C?त|अधिकार(?!ी)/,
  por: /(?:^|\s)(?:pode|poder[áã]|podemos|permit|autoriz|t[eê]m\s+(?:o\s+)?direito|direito\s+a)/i,
  ita: /(?:^|\s)(?:può|puoi|posso|possono|possiamo|potr|consentit|permess|autorizzat|(?:ha|hanno|hai)\s+(?:il\s+)?diritto|diritto\s+(?:a|di))/i,
  ind: /\b(?:boleh|diperbolehkan|dapat|bisa|diizinkan|izin|berhak|mengizinkan)\b/i,
  heb: /רשאי|מותר|יכול|זכאי|מורשה|רשות|הזכות/,
};

const universal: PatternTable = {
  eng: /\b(?:all|every|always|anytime|each|everyone|everything|whenever)\b|\b(?:not|n't|never|no|without|cannot|nobody|nothing)\b[^.!?]{0,40}\bany\b/i,
  // هر only as a word: شهر (city) and ظهر (noon) end in it.
  fas: /همه|(?<![\p{L}\p{M}])هر\s|همیشه|تمام|کلیه|هرگونه|(?<![\p{L}\p{M}])هر\s*زمان/u,
  arb: /(?:^|[^\p{L}])[وفبل]?كل(?:ها|هم|ّ)?(?![\p{L}])|جميع|دائم|دوم[اًا]|أي\s+وقت/u,
  zho: /所有|每|全部|一切|总是|總是|始终|始終|永远|永遠|任何|随时|隨時/,
  jpn: /すべて|全て|全部|毎|常に|いつも|いつでも|各|あらゆる|誰でも|何でも/,
  kor: /모든|모두|항상|언제나|언제든|전부|매번|매일|각각|누구나|무엇이든/,
  tur: /(?:^|\s)(?:tüm|bütün|her|hep|daima)/i,
  rus: /(?:^|[^\p{L}])(?:вс[еёяю]|весь|всех|всем|всеми|всегда|всяк\p{L}*|кажд\p{L}*|люб(?:ой|ая|ое|ые|ого|ую|ом|ым|ых))(?![\p{L}])/iu,
  spa: /(?:^|\s)(?:tod[oa]s?|cada|siempre|cualquiera?)\b/i,
  fra: /(?:^|\s)(?:tou(?:te?s?|s)|chaque|toujours|n['’]importe|quiconque)\b/i,
  // Whole words: allein, allerdings and jedenfalls begin with the same letters; "immer noch"
  // and "noch immer" are "still".
  deu: /(?:^|\s)(?:(?:alle[nrs]?|jede[nrs]?)(?![\p{L}])|(?<!noch\s)immer(?!\s+noch)|sämtliche|stets|jederzeit)/iu,
  vie: /(?<![\p{L}])(?:tất\s+cả|mọi|luôn|mỗi|bất\s+k[ỳì]|bất\s+cứ|toàn\s+bộ)(?![\p{L}])/iu,
  // ทุกข์ is "suffering".
  tha: /ทั้งหมด|ทุก(?!ข์)|เสมอ|ตลอด|ใด\s*ๆ/,
  hin: /(?<![\p{L}\p{M}])(?:सभी|सब|हर|हमेशा|प्रत्येक|सदैव|सदा)(?![\p{L}\p{M}])|कोई\s+भी/u,
  por: /(?:^|\s)(?:tod[oa]s?|cada|sempre|qualquer|quaisquer)\b/i,
  ita: /(?:^|\s)(?:tutt[oiae]|ogni|ognuno|sempre|qualsiasi|qualunque|ciascun[oa]?)\b/i,
  ind: /\b(?:semua|setiap|selalu|seluruh|segala|tiap|senantiasa|kapan\s*pun|siapa\s*pun|apa\s*pun)\b/i,
  heb: /(?<![\p{L}])[ובלמש]?(?:כל|כול[םןוה])(?![\p{L}])|תמיד|כלשה[וי]/u,
};

const exclusive: PatternTable = {
  // "just" counts before whole words only (not "just arrived").
  eng: /\b(?:only|solely|exclusively|merely|just(?=\s+(?:one|a|the|for|to)\b))\b/i,
  fas: /فقط|تنها|صرفاً|صرفا/,
  arb: /فقط|حصر|وحده|وحدها|مجرد/,
  // After a numeral or demonstrative 只 is the measure word (一只猫).
  zho: /(?<![\d一二两三四五六七八九十百千几这那每哪半多〇零])只|仅|僅|唯一|惟有|单独|單獨|专门|專門/,
  jpn: /のみ|だけ|唯一|専ら|もっぱら|単に/,
  // 지만 is "but" (좋지만, 하지만); 그만 is "stop"; 백만, 천만 and the like are numbers.
  kor: /오직|오로지|단지|뿐|유일|전용|(?<=[가-힣])(?<![지그백천십억])만(?=[\s.,!?]|$)/,
  tur: /sadece|yaln[ıi]z|yegane|münhas[ıi]ran/i,
  // "только что" is "just now".
  rus: /(?:^|[^\p{L}])(?:только(?!\s+что)|лишь|исключительно|единственн|сугубо)/iu,
  spa: /(?:^|\s)(?:s[oó]lo|solamente|únicamente|exclusivamente|meramente)(?![\p{L}])/iu,
  fra: /(?:^|\s)(?:seul(?:e|s|es|ement)?|uniquement|exclusivement|simplement)\b/i,
  deu: /(?:^|\s)(?:nur|lediglich|ausschließlich|bloß)/i,
  vie: /(?<![\p{L}])(?<!địa\s)chỉ(?![\p{L}])|duy\s+nhất|độc\s+quyền|đơn\s+thuần/iu,
  // เพียงพอ is "enough".
  tha: /เท่านั้น|เพียง(?!พอ)|เฉพาะ/,
  // मात्रा is "amount".
  hin: /केवल|सिर्फ|मात्र(?![\p{L}\p{M}])/u,
  por: /(?:^|\s)(?:apenas|somente|unicamente|exclusivamente|meramente|só)(?![\p{L}])/iu,
  ita: /(?:^|\s)(?:solo|soltanto|solamente|unicamente|esclusivamente|meramente)\b/i,
  ind: /\b(?:hanya|semata(?:-mata)?|satu-satunya|sekadar|cuma|eksklusif)\b/i,
  heb: /(?<![\p{L}])[וש]?רק(?![\p{L}])|בלבד|בלעדי/u,
};

const comparison: PatternTable = {
  eng: /\b(?:more\s+than|less\s+than|at\s+least|at\s+most|exceed|greater|fewer|minimum|maximum|up\s+to)\b/i,
  fas: /بیشتر|بیش\s+از|کمتر|حداقل|حداکثر|دست\u200Cکم|تجاوز|فراتر/,
  arb: /أكثر|أقل|تجاوز|يتجاوز|يزيد\s+(?:عن|على)|أدنى|أقصى/,
  // 以上 and 以下 bound a quantity (18岁以上); alone they are "the above" and "the following".
  // 最高, 最低, 最多 and 最少 bound only before a number; else they are superlatives.
  zho: /超过|超過|多于|多於|少于|少於|低于|低於|高于|高於|至少|(?<=[\d０-９〇零一二两三四五六七八九十百千万亿几岁年月天日周时分秒元块米斤克度个人名次%％])(?:以上|以下)|不超|上限|下限|(?:最高|最低|最多|最少)(?=\s*[\d０-９〇零一二两三四五六七八九十百千万几])/u,
  // As in Chinese: 以上です is "that is all", 以下の is "the following", 最高の is "the best".
  jpn: /(?<=[\d０-９〇一二三四五六七八九十百千万億歳才個つ人名件回度円年月日時間分秒％%\p{Script=Katakana}])(?:以上|以下)|未満|超え|超過|少なくとも|(?:最大|最小|最低|最高)(?=\s*(?:[\d０-９〇一二三四五六七八九十百千万]|で|限))|上限|下限|より多|より少/u,
  // 이상하다 is "strange" and 이상적 "ideal"; 최고 is "the best"; 넘어지다 is "to fall over".
  kor: /이상(?![하한해했히적])|이하|초과|미만|최소|최대|최저|적어도|보다\s*(?:많|적|크|작)|넘(?:는|지|으|어)(?![지진졌])/,
  // aşmak only at a word start: yaşamak (to live) holds its letters.
  tur: /fazla|daha\s+(?:çok|az)|en\s+(?:az|çok|fazla)|(?<![\p{L}])(?:aşan|aşma|aşam)|asgari|azami|minimum|maksimum/iu,
  // Максим is also a name: only the words of minimum and maximum count.
  rus: /(?:^|[^\p{L}])(?:более|менее|больше|меньше|свыше|миним(?:ум|альн)|максим(?:ум|альн)|превыш|по\s+крайней\s+мере)/iu,
  spa: /(?:^|\s)(?:más\s+de|menos\s+de|al\s+menos|por\s+lo\s+menos|mínim|máxim|super[aeó]|exced)/i,
  fra: /(?:^|\s)(?:plus\s+d[e'’]|moins\s+d[e'’]|au\s+(?:moins|plus)|minim|maxim|dépass|excéd|supérieure?s?\s+à|inférieure?s?\s+à)/i,
  deu: /(?:^|\s)(?:mehr\s+als|weniger\s+als|mindestens|höchstens|übersteig|überschreit|bis\s+zu)/i,
  // hơn alone makes a comparative (khỏe hơn, "better"); a bound needs a number after it.
  vie: /(?<![\p{L}])(?:hơn(?=\s+(?:[0-9]|một|hai|ba|bốn|năm|sáu|bảy|tám|chín|mười|trăm|nghìn|ngàn|triệu|tỷ)(?![\p{L}]))|ít\s+nhất|nhiều\s+nhất|tối\s+đa|tối\s+thiểu|vượt|không\s+quá|lên\s+(?:đến|tới))(?![\p{L}])/iu,
  // เกินไป is "too".
  tha: /มากกว่า|น้อยกว่า|อย่างน้อย|อย่างมาก|เกิน(?!ไป)|สูงสุด|ต่ำสุด|ขั้นต่ำ/,
  hin: /अधिक(?!ार)|ज\u093C?्यादा|से\s+कम|न्यूनतम/,
  por: /(?:^|\s)(?:mais\s+de|menos\s+de|pelo\s+menos|no\s+(?:mínimo|máximo)|mínim|máxim|exced|ultrapass|superior\s+a|inferior\s+a)/i,
  // Forms of superare, not superiore ("higher", as in scuola superiore).
  ita: /(?:^|\s)(?:più\s+di|meno\s+di|almeno|al\s+(?:massimo|minimo)|minim|massim|super(?:a|ano|ato|ata|ati|ate|are|o)(?![\p{L}])|superiore\s+a|ecced|inferiore\s+a)/iu,
  ind: /\b(?:lebih\s+dari|kurang\s+dari|setidaknya|sekurang-kurangnya|paling\s+(?:sedikit|banyak)|maksimal|minimal|maksimum|minimum|melebihi|melampaui)\b/i,
  // יותר מדי is "too much".
  heb: /יותר\s+מ(?!די)|פחות\s+מ|לפחות|לכל\s+היותר|מקסימום|מינימום|מרבי|מזערי|עול(?:ה|ים|ות)\s+על|חורג|מעל\s+ל/,
};

const multiplier: PatternTable = {
  eng: /more\s+than\s+(?:twice|double|triple|half)|over\s+(?:twice|double)/i,
  fas: /بیش(?:تر)?\s*از\s*(?:دو|سه|نصف)|بیش[^.!؟]{0,12}برابر/,
  arb: /ضعف|أضعاف|مرتين|ثلاث\s+مرات|ثلاثة\s+أمثال/,
  zho: /倍|翻一番|翻番/,
  jpn: /倍/,
  kor: /(?:두|세|네|[0-9]+)\s*배|갑절|곱절/,
  // katlı is "storeyed" (üç katlı ev).
  tur: /(?:iki|üç|dört|[0-9]+)\s+kat(?!l[ıi])|misli/i,
  rus: /вдвое|втрое|вчетверо|в\s+(?:два|три|четыре|[0-9]+)\s+раза|двукратн|тр[её]хкратн/iu,
  spa: /doble|triple|(?:dos|tres|cuatro)\s+veces/i,
  fra: /doubl|tripl|(?:deux|trois|quatre)\s+fois/i,
  deu: /mehr\s+als\s+das\s+(?:Doppelte|Dreifache)/i,
  vie: /gấp\s+(?:đôi|hai|ba|bốn|[0-9]+)|(?:hai|ba)\s+lần/iu,
  tha: /(?:สอง|สาม|สี่|[0-9]+)\s*เท่า|เท่าตัว/,
  // गुनाह is "crime".
  hin: /गुन[ाीे](?![\p{L}\p{M}])|दुगन[ाी]/u,
  por: /dobro|triplo|(?:duas|três|quatro)\s+vezes/i,
  ita: /doppi|tripl|(?:due|tre|quattro)\s+volte/i,
  // lipat alone is "fold" (melipat baju).
  ind: /\b(?:dua|tiga|empat)\s+kali\b|\bkali\s+lipat\b|\blipat\s+(?:dua|tiga|empat|ganda)\b|\bberlipat\b/i,
  heb: /פי\s+(?:שניים|שתיים|שלושה|שלוש|ארבעה|[0-9]+)|כפול|כפליים/,
};

// No Japanese row: its conditional forms are verb endings that no short word
// list catches reliably.
const conditional: PatternTable = {
  eng: /\b(?:if|unless|provided\s+that|in\s+case|in\s+the\s+event)\b/i,
  fas: /اگر|چنانچه|در\s+صورت|مگر/,
  // إنّ with its shadda is "indeed", not "if".
  arb: /إذا|(?:^|[^\p{L}])[وف]?(?:إن|لو)(?![\p{L}\p{M}])|في\s+حال|شريطة|بشرط|ما\s+لم/u,
  zho: /如果|假如|假若|倘若|若|除非|只要|要是|情况下|情況下|万一|萬一/,
  // The -면 ending after the stem endings that take it; nouns such as 화면 (screen), 장면
  // (scene) and 반면 (whereas) end in the same syllable.
  kor: /만약|만일|경우|(?:[으하되다시나오가보주르리기지우내치쓰크프쁘타켜끄열알들살이뀌]|[이니]라)면(?=[\s,]|$)|않는\s*한/,
  tur: /eğer|şayet|durumunda|halinde|takdirde|koşulu|şartıyla|sürece|m[ae]dikçe/i,
  rus: /(?:^|[^\p{L}])(?:если|ежели|при\s+условии|в\s+случае)/iu,
  spa: /(?:^|\s)(?:si|a\s+menos\s+que|siempre\s+que|en\s+caso\s+de|con\s+tal\s+de|salvo\s+que)\b/i,
  // si opens a condition when a subject or a short condition follows; "Si," is "yes" and
  // "si gentille" is "so kind"; "s'il vous plaît" is "please".
  fra: /(?:^|\s)si(?=\s+(?:je|j['’]|tu|il|ils|elle|elles|on|nous|vous|ce|c['’]|ça|cela|le|la|les|l['’]|un|une|des|du|mon|ma|mes|ton|ta|tes|son|sa|ses|notre|nos|votre|vos|leur|leurs|ne|n['’]|personne|quelqu['’]un|rien|besoin|possible|nécessaire)(?![\p{L}]))|(?:^|\s)s['’]ils?(?![\p{L}])(?!\s+(?:vous|te)\s+pla[iî]t)|à\s+moins\s+qu|à\s+condition\s+qu|en\s+cas\s+d|pourvu\s+qu|au\s+cas\s+où/iu,
  deu: /(?:^|\s)(?:wenn|falls|sofern|es\s+sei\s+denn|im\s+Falle)/i,
  vie: /(?<![\p{L}])(?:nếu|trừ\s+khi|với\s+điều\s+kiện|trong\s+trường\s+hợp|miễn\s+là|giả\s+sử)(?![\p{L}])/iu,
  tha: /ถ้า|หาก|เว้นแต่|ในกรณี|กรณีที่|ตราบใด/,
  // अगरबत्ती is "incense stick".
  hin: /(?<![\p{L}\p{M}])अगर(?![\p{L}\p{M}])|यदि|बशर्ते|स्थिति\s+में/u,
  // se is also the reflexive pronoun (Como se diz?, Ele se chama): as "if" it comes before a
  // subject, a negation or a verb in the future or past subjunctive (se precisar, se fosse).
  por: /(?:^|\s)se(?=\s+(?:eu|tu|ele|ela|nós|vós|eles|elas|você|vocês|a\s+gente|alguém|ninguém|não|já|ainda|o|a|os|as|um|uma|isso|isto|houver|for|forem|possível|necessário|\p{L}+(?:r|rem|rmos|sse|ssem|ssemos))(?![\p{L}]))|(?:^|\s)(?:caso|a\s+menos\s+que|desde\s+que|contanto\s+que|salvo\s+se|no\s+caso\s+de)\b/iu,
  // se is also a pronoun in "se stesso" and in andarsene (se ne va).
  ita: /(?:^|\s)(?:se(?!\s+(?:stess[oaie]|ne\s+(?:va|vanno|vada|andò|andarono|andava|è\s+andat|sono\s+andat)))|qualora|purché|a\s+meno\s+che|nel\s+caso|in\s+caso\s+di|salvo\s+che)(?![\p{L}])/iu,
  ind: /\b(?:jika|jikalau|kalau|apabila|bila|bilamana|asalkan|seandainya|sekiranya|dengan\s+syarat)\b/i,
  // במקרה alone is "by chance"; "in case" is במקרה ש.
  heb: /(?<![\p{L}])ו?אם(?![\p{L}])|בתנאי|במקרה\s+ש|במידה\s+ו|אלא\s+אם/u,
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
