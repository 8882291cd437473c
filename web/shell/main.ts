// Main window entry. The page shell fills #app; until then the window stays an empty frame.
import "../desktop/bridge";
