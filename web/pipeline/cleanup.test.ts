import { describe, expect, it } from "vitest";
import {
  POLITENESS_WORDS,
  cleanDraft,
  collapsePeriodicWords,
  collapseRepeats,
  coversSentence,
  dedupeLabelWords,
  dropEchoedClause,
  dropNearDuplicateHalf,
  isRestatement,
  isSpacedScript,
  looseKey,
  similarWords,
  trimLabelExpansion,
  trimLabelTail,
  trimListTail,
  trimLoopedDraft,
  trimRestatedTail,
  wordTokens,
} from "./cleanup";

const ZWNJ = "\u200C";

describe("tokens and keys", () => {
  it.each([
    ["S'il vous plaît", ["s", "il", "vous", "plaît"]], // precomposed letters keep their accents
    ["Cafe\u0301 Noir", ["cafe", "noir"]], // a combining accent is dropped
    [`می${ZWNJ}خواهم کتاب${ZWNJ}ها`, [`می${ZWNJ}خواهم`, `کتاب${ZWNJ}ها`]],
    ["والكتاب و وكتب", ["الكتاب", "و", "كتب"]], // leading و split off longer tokens only
    ["Room 12b, floor 3", ["room", "12b", "floor", "3"]],
    ["DON'T\tstop-NOW_2x\u0000ok.", ["don", "t", "stop", "now", "2x", "ok"]],
  ])("wordTokens(%j)", (text, expected) => {
    expect(wordTokens(text)).toEqual(expected);
  });

  it("matches the politeness phrases that tokenise to themselves", () => {
    const matching = POLITENESS_WORDS.filter((p) => wordTokens(p).join(" ") === p);
    // Only the Hindi and Bengali entries hold combining marks.
    expect(POLITENESS_WORDS.filter((p) => !matching.includes(p))).toEqual(["कृपया", "দয়া করে"]);
    expect(new Set(POLITENESS_WORDS).size).toBe(38);
  });

  it.each([
    ["Cafe\u0301!", "cafe"],
    ["L'été", "lété"], // precomposed letters are letters, not marks
    ["«Nº 5»", "nº5"],
  ])("looseKey(%j) = %j", (word, expected) => {
    expect(looseKey(word)).toBe(expected);
  });

  it.each([
    ["Hello world", true],
    ["مرحبا", true],
    ["こんにちは", false],
    ["你好", false],
    ["안녕하세요", false],
    ["สวัสดี", false],
  ])("isSpacedScript(%j) = %s", (text, expected) => {
    expect(isSpacedScript(text)).toBe(expected);
  });
});

describe("loops and repeats", () => {
  it.each([
    ["Welcome", "Welcome to our home welcome welcome", "Welcome to our home"],
    ["Stop", "Stop stop stop stop", "Stop"],
    ["Stop", "Stop stop stop stop!", "Stop!"],
    ["Settings", "Settings page settings settin sett", "Settings page"],
    ["Hello there", "Hello there friend", "Hello there friend"], // not a loop
  ])("trimLoopedDraft(%j, %j) = %j", (source, draft, expected) => {
    expect(trimLoopedDraft(source, draft)).toBe(expected);
  });

  it.each([
    ["hello world hello world hello world", "hello world"],
    ["go go go go", "go"],
    ["hello world, hello world, hello world", "hello world, hello world, hello world"],
    ["a b c d e a b c d e", "a b c d e a b c d e"], // five distinct words
    ["Hello world hello world", "Hello world hello world"], // case-sensitive
    ["one two three", "one two three"],
  ])("collapsePeriodicWords(%j) = %j", (text, expected) => {
    expect(collapsePeriodicWords(text)).toBe(expected);
  });

  it.each([
    ["Good morning, good morning, good morning", "Good morning."],
    ["Yes, yes!", "Yes!"],
    ["شكرا، وشكرا", "شكرا."],
    ["The door is open. The door is open.", "The door is open."],
    [
      "Please restart the computer now. Indeed, please restart the computer now.",
      "Please restart the computer now.",
    ],
    ["The door is open. The door is closed.", "The door is open. The door is closed."],
    // Lower-cased, İ grows to two code units: a cut measured there would land
    // one character early in the original.
    ["İyi Günler, İyi günler", "İyi Günler, İyi günler"],
  ])("collapseRepeats(%j) = %j", (text, expected) => {
    expect(collapseRepeats(text)).toBe(expected);
  });

  it.each([
    ["The shop opens every day at nine", "At nine every day the shop opens", true],
    ["The shop opens at nine", "The shop opens at ten", false],
    ["Open the door", "Open the door", false], // fewer than 4 tokens
    ["我们每天九点开门", "每天九点开门", true],
    ["我们每天九点开门", "我们每天十点开门", false],
  ])("coversSentence(%j, %j) = %s", (previous, next, expected) => {
    expect(coversSentence(previous, next)).toBe(expected);
  });

  it.each([
    ["Please restart the computer now", "Indeed, please restart the computer now", true],
    ["The system saves the file", "The system saved the file", true], // a variant of a previous word
    ["Please restart the computer now", "Please restart the computer tomorrow", false],
    ["Send the report to the team", "Send the report to the NASA team", false], // acronyms are new
    ["Send it now", "Send it now please", false], // fewer than 4 tokens
    // A filler word is skipped, unless it is written as an acronym (which a word beside an
    // underscore or a digit may be).
    ["Please restart the computer now", "So please restart the computer now", true],
    ["Please restart the computer now", "SO please restart the computer now", false],
    ["Please restart the computer now", "SO_please restart the computer now", false],
    ["Please restart the computer now", "So_please restart the computer now", true],
    ["Please restart the computer now", "SO2 please restart the computer now", false],
  ])("isRestatement(%j, %j) = %s", (previous, next, expected) => {
    expect(isRestatement(previous, next)).toBe(expected);
  });

  it.each([
    ["The file was saved, the file was saved.", "The file was saved."],
    ["The file was saved, and the file was saved.", "The file was saved."],
    ["I saw the red car, the red car.", "I saw the red car."],
    ["We checked the file, then saved the file.", "We checked the file, then saved the file."],
    ["Hi, hi.", "Hi, hi."], // parts under 4 characters
  ])("dropEchoedClause(%j) = %j", (text, expected) => {
    expect(dropEchoedClause(text)).toBe(expected);
  });

  it.each([
    ["the red house and the red house", "la casa roja", "the red house."],
    ["We go home, and we go home.", "Vamos a casa", "We go home."],
    // One new word: allowed without a comma in the source, not with one.
    ["The red house, the red big house.", "The red house", "The red house."],
    [
      "The red house, the red big house.",
      "The red house, the big one",
      "The red house, the red big house.",
    ],
    ["I like tea and you like coffee", "x", "I like tea and you like coffee"],
  ])("dropNearDuplicateHalf(%j, %j) = %j", (text, source, expected) => {
    expect(dropNearDuplicateHalf(text, source)).toBe(expected);
  });

  it.each([
    [
      "Simply put the app saves your files, the app saves your files.",
      "Simply put the app saves your files.",
    ],
    // White space around the text, and the short word before the cut, go with the tail.
    [
      "  Simply put the app saves your files, the app saves your files.  ",
      "  Simply put the app saves your files.",
    ],
    [
      "Save the report before closing the window, save the report before the window closes.",
      "Save the report before closing the window, save.",
    ],
    // Words without letters keep their places among the words.
    [
      "Save the report 2024 — before closing the window, save the report — before the window closes.",
      "Save the report 2024 — before closing the window, save.",
    ],
    [
      "Save \u0000 the report before closing the window, save \u0000 the report before the window closes.",
      "Save \u0000 the report before closing the window, save.",
    ],
    // A tail that brings a word of its own stays.
    [
      "We open the shop at nine and we open the shop at nine every single morning.",
      "We open the shop at nine and we open the shop at nine every single morning.",
    ],
    ["One two three four five six seven eight", "One two three four five six seven eight"],
    // Plain ASCII text: any white space separates words, case and punctuation do not count,
    // apostrophes and hyphens do, and a sentence glued to the next one is two words.
    [
      "Save the report 2024 - before closing the window, save the report - before the window closes.",
      "Save the report 2024 - before closing the window, save.",
    ],
    [
      "Save\tthe report before closing\nthe window,\r\nsave the report before the window closes.",
      "Save\tthe report before closing\nthe window,\r\nsave.",
    ],
    [
      "Don't save the half-done report before closing the window, don't save the half-done report before it closes.",
      "Don't save the half-done report before closing the window, don't save the half-done report before it closes.",
    ],
    [
      "It is done.Save the report before closing the window, SAVE THE REPORT before the window closes.",
      "It is done. Save the report before closing the window.",
    ],
  ])("trimRestatedTail(%j) = %j", (text, expected) => {
    expect(trimRestatedTail(text)).toBe(expected);
  });
});

describe("labels and lists", () => {
  it.each([
    [
      "Open the file now",
      "Abra el archivo ahora, ciérrelo después, guárdelo también.",
      "Abra el archivo ahora, ciérrelo después.",
    ],
    ["Fruits", "Apples, pears, plums", "Apples."],
    // What is kept is joined with the separators it had: a sentence end stays one.
    [
      "The course takes place in room four next to the hall.",
      "Der Kurs findet in Raum vier statt. Bitte bringen Sie Ihre Unterlagen mit, und kommen Sie bitte alle pünktlich zum Kurs.",
      "Der Kurs findet in Raum vier statt. Bitte bringen Sie Ihre Unterlagen mit.",
    ],
    [
      "Open the file now",
      "Abra el archivo ahora; ciérrelo después; guárdelo.",
      "Abra el archivo ahora; ciérrelo después.",
    ],
    ["Close the door", "Por favor, cierre la puerta", "Por favor, cierre la puerta"], // politeness opener
    ["Close the door", "S'il vous plaît, fermez la porte", "S'il vous plaît, fermez la porte"],
    ["Apples, pears", "Äpfel, Birnen, Pflaumen, Kirschen", "Äpfel, Birnen, Pflaumen, Kirschen"], // source has a comma
    ["Fruits", "りんご、なし、すもも", "りんご、なし、すもも"],
  ])("trimListTail(%j, %j) = %j", (source, text, expected) => {
    expect(trimListTail(text, source)).toBe(expected);
  });

  it.each([
    ["Save file", "Guarde el archivo en la carpeta que usted prefiera ahora", "Guarde el archivo"],
    ["Annual report", "Informe anual 2024", "Informe anual"],
    ["Annual report", "Anual 2024 informe", "Anual 2024 informe"], // would keep fewer tokens than the label
    ["Report 2024", "Informe 2024 de la empresa", "Informe 2024"],
    [
      "Save.",
      "Guarde el archivo en la carpeta que usted prefiera",
      "Guarde el archivo en la carpeta que usted prefiera",
    ],
    ["Settings", "設定を変更するための画面です 2024", "設定を変更するための画面です 2024"],
    ["Open", "Abrir archivo", "Abrir archivo"],
  ])("trimLabelExpansion(%j, %j) = %j", (source, text, expected) => {
    expect(trimLabelExpansion(text, source)).toBe(expected);
  });

  it.each([
    ["Einstellung", "Einstellungen", true],
    ["casa", "casas", true],
    ["ab", "abc", true],
    ["a", "ab", false],
    ["guardar", "guardado", true],
    ["guardar", "guardián", false], // exceeds the shared prefix by 3
    ["gato", "gata", false], // shared prefix under a stem
    ["مدرسة", "مدرسي", true], // Arabic stems are 3 letters
    ["", "x", false],
  ])("similarWords(%j, %j) = %s", (a, b, expected) => {
    expect(similarWords(a, b)).toBe(expected);
  });

  it.each([
    ["Settings", "Einstellungen, Einstellung", "Einstellungen"],
    ["Settings", "Ajustes (configuración", "Ajustes"],
    ["Settings", "Ajustes (configuración)", "Ajustes (configuración)"],
    ["Settings", "Einstellungen Einstellung", "Einstellungen"],
    ["Setting", "Einstellung Einstellungen", "Einstellungen"],
    ["Home", "Inicio de inicio", "Inicio de"],
    ["Bye bye", "Tschüss Tschüss", "Tschüss Tschüss"], // the source repeats itself too
    ["Save file", "Datei speichern", "Datei speichern"],
  ])("dedupeLabelWords(%j, %j) = %j", (source, text, expected) => {
    expect(dedupeLabelWords(text, source)).toBe(expected);
  });

  it.each([
    ["Settings", "Ajustes de", "Ajustes"],
    ["Settings", "Ajustes", "Ajustes"],
    ["Save as", "Guardar como", "Guardar como"],
    ["File", "Archivo: Nuevo", "Archivo Nuevo"],
    ["Status", "وضعیت به صورت", "وضعیت"],
    ["Settings", "設定の", "設定の"],
    ["Settings.", "Ajustes de", "Ajustes de"], // not a label
    ["What we do", "What we do", "What we do"], // the label's own last word
    ["Sign in", "Sign in to", "Sign in"],
    // A mark the label itself ends with stays; one the model added goes.
    ["Dear friends,", "Queridos amigos,", "Queridos amigos,"],
    ["Dear friends,", "Queridos amigos de,", "Queridos amigos,"],
    ["Note:", "Nota:", "Nota:"],
    ["First step;", "Erster Schritt;", "Erster Schritt;"],
    ["Dear friends,", "أصدقائي الأعزاء،", "أصدقائي الأعزاء،"],
    ["Dear friends", "Queridos amigos,", "Queridos amigos"],
  ])("trimLabelTail(%j, %j) = %j", (source, text, expected) => {
    expect(trimLabelTail(text, source)).toBe(expected);
  });
});

// Ordinary, correct translations: the whole clean-up must leave them alone.
const PASS_THROUGH: [string, string][] = [
  ["The meeting starts at ten.", "La reunión empieza a las diez."],
  ["I bought apples, pears and plums.", "Compré manzanas, peras y ciruelas."],
  ["Please close the door.", "Por favor, cierre la puerta."],
  ["Thank you very much for your help.", "Muchas gracias por su ayuda."],
  ["Open the file and read it.", "Öffnen Sie die Datei und lesen Sie sie."],
  ["The red house and the blue house.", "La casa roja y la casa azul."],
  ["I came, I saw, I conquered.", "Vine, vi, vencí."],
  [
    "We tested the new system last week and it worked well.",
    "Probamos el nuevo sistema la semana pasada y funcionó bien.",
  ],
  ["He said yes and she said no.", "Él dijo que sí y ella dijo que no."],
  ["The price is 20 euros.", "Der Preis beträgt 20 Euro."],
  ["Where is the station?", "¿Dónde está la estación?"],
  ["I love cats. I love dogs.", "Me encantan los gatos. Me encantan los perros."],
  ["Click Save, then close the window.", "Haga clic en Guardar y luego cierre la ventana."],
  ["Hello, world.", "Hola, mundo."],
  [
    "Please send the signed contract back by Friday so that we can start on time.",
    "Bitte senden Sie den unterschriebenen Vertrag bis Freitag zurück, damit wir pünktlich beginnen können.",
  ],
  ["The book is on the table.", "کتاب روی میز است."],
  ["I want to read the books.", `می${ZWNJ}خواهم کتاب${ZWNJ}ها را بخوانم.`],
  ["The weather is nice today.", "الطقس جميل اليوم."],
  ["The weather is nice today.", "今天天气很好。"],
  ["The weather is nice today.", "今日は天気がいいです。"],
  ["The weather is nice today.", "วันนี้อากาศดี"],
  ["Good morning", "Доброе утро"],
  ["Save", "Guardar"],
  ["Cancel", "Abbrechen"],
  ["File name", "Nombre de archivo"],
  ["Settings", "Einstellungen"],
  ["Step by step", "Paso a paso"],
  ["Terms and conditions", "Términos y condiciones"],
  ["Yes or no", "Sí o no"],
  ["New York", "Nueva York"],
  ["Sign in", "Iniciar sesión"],
  ["Read more", "Leer más"],
  ["Report 2024", "Informe 2024"],
  ["Istanbul is a big city.", "İstanbul büyük bir şehir."],
  ["Dear friends,", "Queridos amigos,"],
  ["Ingredients:", "Zutaten:"],
  ["Dear Mr Smith,", "Sehr geehrter Herr Smith,"],
];

describe("pass-through", () => {
  it.each(PASS_THROUGH)("leaves %j -> %j unchanged", (source, draft) => {
    const cleaned = cleanDraft(source, trimLoopedDraft(source, draft));
    expect(cleaned).toBe(draft);
    expect(trimRestatedTail(cleaned)).toBe(draft);
  });

  it("runs the chain in order", () => {
    // collapseRepeats first, then the label repairs trim the function word.
    expect(cleanDraft("Settings", "Ajustes de Ajustes de")).toBe("Ajustes");
    expect(cleanDraft("Settings", "Ajustes de")).toBe("Ajustes");
  });
});
