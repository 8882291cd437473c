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

// A plain sentence per language that no category may match: catches rows
// whose bare substrings fire on everyday words.
const NEUTRAL: Record<string, string> = {
  eng: "The cat sleeps on the mat.",
  fas: `گربه روی فرش می${ZWNJ}خوابد.`,
  arb: "القطة تنام على السجادة.",
  zho: "猫在垫子上睡觉。",
  jpn: "猫はマットの上で寝ている。",
  kor: "고양이가 매트 위에서 잔다.",
  tur: "Kedi paspasın üzerinde uyuyor.",
  rus: "Кошка спит на коврике.",
  spa: "El gato duerme en la alfombra.",
  fra: "Le chat dort sur le tapis.",
  deu: "Die Katze schläft auf der Matte.",
  vie: "Con mèo ngủ trên tấm thảm.",
  tha: "แมวนอนอยู่บนพรม",
  hin: "बिल्ली चटाई पर सो रही है।",
  por: "O gato dorme no tapete.",
  ita: "Il gatto dorme sul tappeto.",
  ind: "Kucing tidur di atas tikar.",
  heb: "החתול ישן על השטיח.",
};

// Words that contain a category word's letters without meaning it.
const LOOKALIKES: [string, SenseCategoryName, string][] = [
  ["heb", "universal", "אני אוכל ארוחת ערב."], // אוכל (eat) holds כל
  ["heb", "exclusive", "קראתי את הפרק."], // פרק (chapter) holds רק
  ["heb", "conditional", "אמא שלי אמרה שלום."], // אמא / אמרה hold אם
  ["hin", "universal", "यह शहर बड़ा है।"], // शहर (city) holds हर
  ["hin", "comparison", "यह मेरा अधिकार है।"], // अधिकार (right) holds अधिक
  ["arb", "universal", "هذه مشكلة كبيرة."], // مشكلة (problem) holds كل
  ["spa", "universal", "Todavía estoy aquí."],
  ["fra", "universal", "Toutefois, il est là."],
  ["rus", "permission", "Это возможно."],
  ["vie", "exclusive", "Đây là địa chỉ của tôi."],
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

  it.each(Object.entries(NEUTRAL))("no %s row matches a plain sentence", (lang, sentence) => {
    const hits = SENSE_CATEGORIES.filter((c) => c.patterns[lang]?.test(sentence)).map(
      (c) => c.name,
    );
    expect(hits).toEqual([]);
  });

  it.each(LOOKALIKES)("%s %s ignores a look-alike word: %s", (lang, name, sentence) => {
    const category = SENSE_CATEGORIES.find((c) => c.name === name)!;
    expect(category.patterns[lang]!.test(sentence)).toBe(false);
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
