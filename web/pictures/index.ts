// What other folders use of the pictures code: the screen-text clean-up, the picture units, which
// files are pictures, and the Pictures tab.
export {
  SENTENCE_END,
  cleanScreenText,
  cutTrailingFooter,
  isBoilerplateLine,
  joinWrappedLines,
  pictureLines,
  stripBulletMarker,
} from "./clean";
export { PICTURE_ACCEPT, PICTURE_EXTENSIONS, isUnopenablePicture, pictureExtension } from "./files";
export { PICS_VIEW_HTML, initPicsView, picsView } from "../tabs/pictures/view";
