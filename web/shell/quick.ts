// Quick panel entry.
import "../desktop/bridge";
