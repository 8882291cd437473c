import { describe, expect, it } from "vitest";
import { SENSE_CATEGORIES, type SenseCategoryName } from "./sense-patterns";

const ZWNJ = "\u200C";

// One ordinary sentence per (category, language) that its pattern must match.
// A typo or a dead pattern in a row shows up here as a failing row.
const POSITIVE: Record<string, Partial<Record<SenseCategoryName, string>>> = {
  eng: {
    obligation: "You must sign the form.",
    permission: "You may leave early.",
    universal: "All users are welcome.",
    exclusive: "Only members can enter.",
    comparison: "It costs more than ten euros.",
    multiplier: "The price rose to more than twice the old one.",
    conditional: "Call me if you need help.",
  },
  fas: {
    obligation: "شما باید فرم را امضا کنید.",
    permission: `شما می${ZWNJ}توانید زودتر بروید.`,
    universal: "همه کاربران خوش آمدند.",
    exclusive: `فقط اعضا می${ZWNJ}توانند وارد شوند.`,
    comparison: "قیمت بیش از ده یورو است.",
    multiplier: "قیمت بیش از دو برابر شد.",
    conditional: "اگر کمک خواستید به من زنگ بزنید.",
  },
  arb: {
    obligation: "يجب عليك توقيع النموذج.",
    permission: "يمكنك المغادرة مبكرا.",
    universal: "كل المستخدمين مرحب بهم.",
    exclusive: "فقط الأعضاء يمكنهم الدخول.",
    comparison: "السعر أكثر من عشرة يوروهات.",
    multiplier: "ارتفع السعر إلى ضعف السعر القديم.",
    conditional: "اتصل بي إذا احتجت إلى مساعدة.",
  },
  zho: {
    obligation: "你必须在表格上签字。",
    permission: "你可以早点离开。",
    universal: "所有用户都受欢迎。",
    exclusive: "只有会员才能进入。",
    comparison: "价格超过十欧元。",
    multiplier: "价格涨到了原来的两倍。",
    conditional: "如果你需要帮助，请给我打电话。",
  },
  jpn: {
    obligation: "書類に署名しなければなりません。",
    permission: "早く帰ってもいいです。",
    universal: "すべてのユーザーを歓迎します。",
    exclusive: "会員のみ入場できます。",
    comparison: "価格は十ユーロ以上です。",
    multiplier: "価格は二倍になった。",
  },
  kor: {
    obligation: "양식에 서명해야 합니다.",
    permission: "일찍 떠나도 됩니다.",
    universal: "모든 사용자를 환영합니다.",
    exclusive: "회원만 입장할 수 있습니다.",
    comparison: "가격은 10유로 이상입니다.",
    multiplier: "가격이 두 배로 올랐습니다.",
    conditional: "도움이 필요하면 전화하세요.",
  },
  tur: {
    obligation: "Formu imzalamak zorundasınız.",
    permission: "Erken ayrılabilirsiniz.",
    universal: "Tüm kullanıcılar hoş geldiniz.",
    exclusive: "Sadece üyeler girebilir.",
    comparison: "Fiyat on avrodan fazla.",
    multiplier: "Fiyat iki katına çıktı.",
    conditional: "Eğer yardıma ihtiyacın varsa beni ara.",
  },
  rus: {
    obligation: "Вы должны подписать форму.",
    permission: "Вы можете уйти пораньше.",
    universal: "Все пользователи приглашены.",
    exclusive: "Только участники могут войти.",
    comparison: "Цена более десяти евро.",
    multiplier: "Цена выросла вдвое.",
    conditional: "Позвоните мне, если нужна помощь.",
  },
  spa: {
    obligation: "Usted debe firmar el formulario.",
    permission: "Usted puede salir temprano.",
    universal: "Todos los usuarios son bienvenidos.",
    exclusive: "Solo los miembros pueden entrar.",
    comparison: "Cuesta más de diez euros.",
    multiplier: "El precio subió al doble.",
    conditional: "Llámame si necesitas ayuda.",
  },
  fra: {
    obligation: "Vous devez signer le formulaire.",
    permission: "Vous pouvez partir plus tôt.",
    universal: "Tous les utilisateurs sont les bienvenus.",
    exclusive: "Seuls les membres peuvent entrer.",
    comparison: "Cela coûte plus de dix euros.",
    multiplier: "Le prix a doublé.",
    conditional: "Appelez-moi si vous avez besoin d'aide.",
  },
  deu: {
    obligation: "Sie müssen das Formular unterschreiben.",
    permission: "Sie dürfen früher gehen.",
    universal: "Alle Benutzer sind willkommen.",
    exclusive: "Nur Mitglieder dürfen eintreten.",
    comparison: "Es kostet mehr als zehn Euro.",
    multiplier: "Der Preis stieg auf mehr als das Doppelte.",
    conditional: "Rufen Sie mich an, wenn Sie Hilfe brauchen.",
  },
  vie: {
    obligation: "Bạn phải ký vào mẫu đơn.",
    permission: "Bạn có thể về sớm.",
    universal: "Tất cả người dùng đều được chào đón.",
    exclusive: "Chỉ thành viên mới được vào.",
    comparison: "Giá cao hơn mười euro.",
    multiplier: "Giá đã tăng gấp đôi.",
    conditional: "Hãy gọi cho tôi nếu bạn cần giúp đỡ.",
  },
  tha: {
    obligation: "คุณต้องลงชื่อในแบบฟอร์ม",
    permission: "คุณสามารถกลับก่อนได้",
    universal: "ผู้ใช้ทุกคนได้รับการต้อนรับ",
    exclusive: "เฉพาะสมาชิกเท่านั้นที่เข้าได้",
    comparison: "ราคามากกว่าสิบยูโร",
    multiplier: "ราคาเพิ่มขึ้นสองเท่า",
    conditional: "ถ้าคุณต้องการความช่วยเหลือโทรหาฉัน",
  },
  hin: {
    obligation: "आपको फ़ॉर्म पर हस्ताक्षर करना चाहिए।",
    permission: "आप जल्दी जा सकते हैं।",
    universal: "सभी उपयोगकर्ताओं का स्वागत है।",
    exclusive: "केवल सदस्य प्रवेश कर सकते हैं।",
    comparison: "कीमत दस यूरो से अधिक है।",
    multiplier: "कीमत दोगुनी हो गई।",
    conditional: "अगर आपको मदद चाहिए तो मुझे फ़ोन करें।",
  },
  por: {
    obligation: "Você deve assinar o formulário.",
    permission: "Você pode sair mais cedo.",
    universal: "Todos os usuários são bem-vindos.",
    exclusive: "Apenas membros podem entrar.",
    comparison: "Custa mais de dez euros.",
    multiplier: "O preço subiu para o dobro.",
    conditional: "Ligue para mim se precisar de ajuda.",
  },
  ita: {
    obligation: "Devi firmare il modulo.",
    permission: "Puoi uscire presto.",
    universal: "Tutti gli utenti sono benvenuti.",
    exclusive: "Solo i membri possono entrare.",
    comparison: "Costa più di dieci euro.",
    multiplier: "Il prezzo è raddoppiato.",
    conditional: "Chiamami se hai bisogno di aiuto.",
  },
  ind: {
    obligation: "Anda harus menandatangani formulir.",
    permission: "Anda boleh pulang lebih awal.",
    universal: "Semua pengguna dipersilakan.",
    exclusive: "Hanya anggota yang boleh masuk.",
    comparison: "Harganya lebih dari sepuluh euro.",
    multiplier: "Harganya naik dua kali lipat.",
    conditional: "Telepon saya jika Anda butuh bantuan.",
  },
  heb: {
    obligation: "אתה חייב לחתום על הטופס.",
    permission: "מותר לך לצאת מוקדם.",
    universal: "כל המשתמשים מוזמנים.",
    exclusive: "רק חברים יכולים להיכנס.",
    comparison: "המחיר הוא יותר מעשרה יורו.",
    multiplier: "המחיר עלה פי שניים.",
    conditional: "התקשר אליי אם אתה צריך עזרה.",
  },
};

// Everyday sentences that carry none of the senses, per language: no category may match them.
// Several hold a word that looks like a category word (named beside it).
const ORDINARY: Record<string, string[]> = {
  eng: [
    "The cat sleeps on the mat.",
    "The weather is nice today.",
    "The mayor opened the new library on Monday.",
    "She just arrived from Lisbon.", // just + a word starting with "a"
    "My birthday is in May.", // the month
    "Where is the train station?",
  ],
  fas: [
    `گربه روی فرش می${ZWNJ}خوابد.`,
    "هوا امروز خوب است.",
    "من دیروز به شهر رفتم.", // شهر (city) ends in هر
    "ظهر به خانه برگشتم.", // ظهر (noon) ends in هر
    "ایستگاه قطار کجاست؟",
    "از کمک شما متشکرم.",
  ],
  arb: [
    "القطة تنام على السجادة.",
    "هذه مشكلة كبيرة.", // مشكلة (problem) holds كل
    "الجو جميل اليوم.",
    "أكلت الفطور في البيت.", // أكلت (I ate) holds كل
    "إنّ المكتبة قريبة من البيت.", // إنّ (indeed)
    "أين محطة القطار؟",
  ],
  zho: [
    "猫在垫子上睡觉。",
    "一只猫在睡觉。", // 只 as a measure word
    "以下是说明。", // the following
    "以上是我的意见。", // the above
    "这是世界上最高的山。", // a superlative
    "今天天气很好。",
    "火车站在哪里？",
  ],
  jpn: [
    "猫はマットの上で寝ている。",
    "以上です。", // that is all
    "以下の手順に従ってください。", // the following steps
    "準備ができました。", // it is ready
    "最高の一日でした。", // the best day
    "駅はどこですか？",
  ],
  kor: [
    "고양이가 매트 위에서 잔다.",
    "화면", // screen
    "화면 밝기를 바꿨어요.",
    "날씨는 좋지만 바람이 붑니다.", // -지만 (but)
    "하지만 나는 집에 갔다.", // however
    "이상한 소리가 났어요.", // strange
    "오늘은 최고의 날이에요.", // the best
    "아이가 길에서 넘어졌어요.", // fell over
    "기차역이 어디예요?",
  ],
  tur: [
    "Kedi paspasın üzerinde uyuyor.",
    "Bugün hava çok güzel.",
    "Bu kitap tarih hakkında.", // about
    "Ankara'da yaşamak güzel.", // yaşamak (to live) holds aşam
    "Üç katlı bir evde oturuyoruz.", // three-storey
    "Tren istasyonu nerede?",
  ],
  rus: [
    "Кошка спит на коврике.",
    "Это возможно.",
    "Может быть, завтра пойдёт дождь.", // maybe
    "Максим пришёл домой поздно.", // a name
    "Я только что поел.", // just now
    "Где находится вокзал?",
  ],
  spa: [
    "El gato duerme en la alfombra.",
    "Todavía estoy aquí.",
    "Hace buen tiempo hoy.",
    "Voy al supermercado.",
    "¿Dónde está la estación de tren?",
  ],
  fra: [
    "Le chat dort sur le tapis.",
    "Toutefois, il est là.",
    "Si, je viens.", // yes
    "Elle est si gentille.", // so
    "Aidez-moi, s'il vous plaît.", // please
    "Où est la gare ?",
  ],
  deu: [
    "Die Katze schläft auf der Matte.",
    "Ich bin allein zu Hause.", // allein holds alle
    "Das ist jedenfalls richtig.", // jedenfalls holds jeden
    "Es regnet immer noch.", // still
    "Wo ist der Bahnhof?",
  ],
  vie: [
    "Con mèo ngủ trên tấm thảm.",
    "Đây là địa chỉ của tôi.", // địa chỉ (address)
    "Rẽ phải ở ngã tư.", // right
    "Bạn là sinh viên, phải không?", // tag question
    "Đây không phải là nhà tôi.", // is not
    "Hôm nay tôi thấy khỏe hơn.", // better
    "Ga tàu ở đâu?",
  ],
  tha: [
    "แมวนอนอยู่บนพรม",
    "เขามีความทุกข์", // suffering
    "อาจารย์ของฉันใจดี", // teacher
    "ฉันต้องการกาแฟ", // want
    "อาหารเพียงพอแล้ว", // enough
    "วันนี้ร้อนเกินไป", // too
    "สถานีรถไฟอยู่ที่ไหน",
  ],
  hin: [
    "बिल्ली चटाई पर सो रही है।",
    "यह शहर बड़ा है।", // शहर (city) holds हर
    "अधिकारी कल आएंगे।", // officer
    "दवा की मात्रा सही है।", // amount
    "मंदिर में अगरबत्ती जल रही है।", // incense stick
    "चोरी एक गुनाह है।", // crime
    "रेलवे स्टेशन कहाँ है?",
  ],
  por: [
    "O gato dorme no tapete.",
    "Como se diz isso?", // reflexive se
    "Ele se chama Pedro.",
    "Vou devolver o livro amanhã.", // give back
    "Onde fica a estação de trem?",
  ],
  ita: [
    "Il gatto dorme sul tappeto.",
    "Marco se ne va.", // pronoun se
    "Mio figlio va alla scuola superiore.", // higher
    "Dov'è la stazione?",
  ],
  ind: [
    "Kucing tidur di atas tikar.",
    "Ibu melipat baju di kamar.", // fold
    "Di mana stasiun kereta?",
    "Terima kasih atas bantuan Anda.",
  ],
  heb: [
    "החתול ישן על השטיח.",
    "אני אוכל ארוחת ערב.", // אוכל (eat) holds כל
    "קראתי את הפרק.", // פרק (chapter) holds רק
    "אמא שלי אמרה שלום.", // אמא / אמרה hold אם
    "אכלתי יותר מדי.", // too much
    "פגשתי אותו במקרה ברחוב.", // by chance
    "איפה תחנת הרכבת?",
  ],
};

// The sense itself, in the words next to those traps, still counts.
const KEPT: [string, SenseCategoryName, string][] = [
  ["eng", "permission", "May I leave early?"],
  ["eng", "exclusive", "It takes just a minute."],
  ["fas", "universal", `هر روز ورزش می${ZWNJ}کنم.`],
  ["zho", "exclusive", "我只喝水。"],
  ["zho", "comparison", "十八岁以上的人可以参加。"],
  ["zho", "comparison", "最多三个人。"],
  ["jpn", "comparison", "十八歳以上の方が対象です。"],
  ["jpn", "permission", "ここで写真を撮ることができます。"],
  ["kor", "exclusive", "이것만 주세요."],
  ["kor", "comparison", "18세 이상만 들어갈 수 있습니다."],
  ["kor", "conditional", "비가 오면 집에 있을게요."],
  ["tur", "comparison", "Sınırı aşan ödemeler reddedilir."],
  ["rus", "permission", "Он может прийти завтра."],
  ["rus", "comparison", "Максимум десять человек."],
  ["fra", "conditional", "S'il pleut, nous restons à la maison."],
  ["fra", "conditional", "Si le paiement échoue, réessayez."],
  ["deu", "universal", "Alle Kinder spielen."],
  ["vie", "obligation", "Bạn phải đến đúng giờ."],
  ["vie", "comparison", "Có hơn mười người."],
  ["hin", "exclusive", "मात्र दो दिन बचे हैं।"],
  ["hin", "conditional", "अगर बारिश हुई तो हम घर पर रहेंगे।"],
  ["por", "conditional", "Se você quiser, eu ajudo."],
  ["por", "conditional", "Se fosse mais barato, eu comprava."],
  ["por", "obligation", "Eles devem chegar cedo."],
  ["ita", "conditional", "Se piove, restiamo a casa."],
  ["heb", "conditional", "במקרה שתצטרך עזרה, תתקשר."],
];

const LANGUAGES = Object.keys(POSITIVE);

describe("SENSE_CATEGORIES", () => {
  it("has the seven categories, each with 18 language rows except conditional without jpn", () => {
    expect(SENSE_CATEGORIES.map((c) => c.name)).toEqual([
      "obligation",
      "permission",
      "universal",
      "exclusive",
      "comparison",
      "multiplier",
      "conditional",
    ]);
    for (const category of SENSE_CATEGORIES) {
      const expected =
        category.name === "conditional" ? LANGUAGES.filter((l) => l !== "jpn") : LANGUAGES;
      expect(Object.keys(category.patterns).sort(), category.name).toEqual([...expected].sort());
    }
  });

  const positives = SENSE_CATEGORIES.flatMap((category) =>
    Object.keys(category.patterns).map((lang) => ({
      category: category.name,
      lang,
      pattern: category.patterns[lang]!,
      sentence: POSITIVE[lang]?.[category.name],
    })),
  );

  it.each(positives)("$category/$lang matches its sample sentence", ({ pattern, sentence }) => {
    expect(sentence).toBeDefined();
    expect(pattern.test(sentence!)).toBe(true);
  });

  it.each(Object.entries(ORDINARY))("no %s row matches an everyday sentence", (lang, list) => {
    const hits = list.flatMap((sentence) =>
      SENSE_CATEGORIES.filter((c) => c.patterns[lang]?.test(sentence)).map(
        (c) => `${c.name}: ${sentence}`,
      ),
    );
    expect(hits).toEqual([]);
  });

  it.each(KEPT)("%s %s still matches: %s", (lang, name, sentence) => {
    const category = SENSE_CATEGORIES.find((c) => c.name === name)!;
    expect(category.patterns[lang]!.test(sentence)).toBe(true);
  });

  it("keeps the zero-width non-joiner of the Persian rows", () => {
    const permission = SENSE_CATEGORIES[1]!.patterns.fas!;
    const comparison = SENSE_CATEGORIES[4]!.patterns.fas!;
    expect(permission.test(`می${ZWNJ}شود درخواست کرد`)).toBe(true);
    expect(permission.test("میشود درخواست کرد")).toBe(true);
    // Without the joiner in the pattern, the ی would turn optional instead.
    expect(permission.test("مشود درخواست کرد")).toBe(false);
    expect(comparison.test(`دست${ZWNJ}کم ده روز`)).toBe(true);
  });
});
