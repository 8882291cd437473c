// The subjects a topic dictionary can be made for, and the Wikidata roots each is drawn from.

/** How a root selects items: instances of it, it and its subclasses, or items with a property. */
export type TopicRootMode = "instances" | "subclasses" | "property";

export interface TopicRoot {
  /** A Wikidata item (Q…) or property (P…) identifier. */
  id: string;
  mode: TopicRootMode;
  /** Shown in the progress line and kept as each term's `sub`. */
  label: string;
}

export interface Topic {
  id: string;
  label: string;
  emoji: string;
  /** The end of the offer's sentence: "expert terms so <pitch>". */
  pitch: string;
  /** Only validated topics are offered and can be downloaded. */
  validated: boolean;
  /** Fetched in this order. */
  roots: readonly TopicRoot[];
}

type RootRow = readonly [label: string, mode: TopicRootMode, id: string];

function topic(
  id: string,
  label: string,
  emoji: string,
  pitch: string,
  validated: boolean,
  roots: readonly RootRow[],
): Topic {
  return {
    id,
    label,
    emoji,
    pitch,
    validated,
    roots: roots.map(([l, mode, i]) => ({ id: i, mode, label: l })),
  };
}

export const TOPIC_CATALOG: readonly Topic[] = [
  topic("medical", "Medical", "🩺", "diseases, medicines and anatomy translate precisely", true, [
    ["Diseases", "subclasses", "Q12136"],
    ["Medicines", "property", "P2175"],
    ["Anatomy", "subclasses", "Q4936952"],
    ["Symptoms", "subclasses", "Q169872"],
    ["Procedures", "subclasses", "Q796194"],
  ]),
  topic(
    "legal",
    "Legal",
    "⚖️",
    "contracts, offences and court language translate precisely",
    true,
    [
      ["Legal concepts", "instances", "Q2135465"],
      ["Offences", "subclasses", "Q83267"],
    ],
  ),
  topic("it", "IT & Software", "💻", "technical and software terms translate precisely", true, [
    ["Programming languages", "instances", "Q9143"],
    ["File formats", "instances", "Q235557"],
    ["Computing", "subclasses", "Q21198"],
    ["Hardware", "subclasses", "Q3966"],
  ]),
  topic(
    "finance",
    "Business & Finance",
    "📈",
    "financial and business terms translate precisely",
    true,
    [
      ["Currencies", "instances", "Q8142"],
      ["Economic concepts", "instances", "Q29028649"],
      ["Financial instruments", "subclasses", "Q1166072"],
      ["Taxes", "subclasses", "Q8161"],
      ["Insurance", "subclasses", "Q43183"],
      ["Banking", "subclasses", "Q22687"],
      ["Finance fields", "subclasses", "Q43015"],
    ],
  ),
  topic("travel", "Travel", "✈️", "transport, stays and sights translate precisely", true, [
    ["Transport infrastructure", "subclasses", "Q376799"],
    ["Landforms & sights", "subclasses", "Q271669"],
    ["Modes of transport", "subclasses", "Q334166"],
    ["Accommodation", "subclasses", "Q27686"],
  ]),
  topic(
    "food",
    "Food & Cooking",
    "🍜",
    "dishes, ingredients and techniques translate precisely",
    true,
    [
      ["Dishes", "subclasses", "Q746549"],
      ["Ingredients", "subclasses", "Q10675206"],
      ["Techniques", "subclasses", "Q1039303"],
    ],
  ),
  topic("science", "Science", "🔬", "scientific terms translate precisely", true, [
    ["Physical quantities", "subclasses", "Q107715"],
    ["Minerals", "subclasses", "Q7946"],
  ]),
  topic("music", "Music", "🎵", "instruments and genres translate precisely", true, [
    ["Instruments", "subclasses", "Q34379"],
    ["Genres", "instances", "Q188451"],
  ]),
  topic("sports", "Sports", "🏅", "sports and disciplines translate precisely", true, [
    ["Sports", "subclasses", "Q349"],
  ]),
  topic("math", "Mathematics", "➗", "mathematical terms translate precisely", true, [
    ["Mathematical concepts", "instances", "Q24034552"],
  ]),
  topic("education", "Education", "🎓", "academic fields and degrees translate precisely", true, [
    ["Academic disciplines", "instances", "Q11862829"],
    ["Degrees", "subclasses", "Q189533"],
  ]),
  topic(
    "politics",
    "Politics & Ideas",
    "🏛️",
    "political and ideological terms translate precisely",
    true,
    [["Ideologies", "subclasses", "Q7257"]],
  ),
  topic(
    "engineering",
    "Engineering",
    "⚙️",
    "technical and mechanical terms translate precisely",
    true,
    [
      ["Electronic components", "subclasses", "Q11653"],
      ["Pumps & compressors", "subclasses", "Q134574"],
    ],
  ),
  topic("automotive", "Automotive", "🚗", "vehicle and mechanic terms translate precisely", false, [
    ["Auto parts", "subclasses", "Q193498"],
    ["Vehicles", "subclasses", "Q42889"],
  ]),
];

/** The catalogue's topic with this id, or undefined. */
export function topicById(id: string): Topic | undefined {
  return TOPIC_CATALOG.find((t) => t.id === id);
}
