// Region picker entry.
import "../desktop/bridge";
