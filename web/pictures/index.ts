// What other folders use of the pictures code: the screen-text clean-up, the picture units and
// which files are pictures.
export {
  SENTENCE_END,
  cleanScreenText,
  cutTrailingFooter,
  isBoilerplateLine,
  joinWrappedLines,
  onlyFooterLines,
  pictureLines,
  stripBulletMarker,
} from "./clean";
export { PICTURE_ACCEPT, PICTURE_EXTENSIONS, isUnopenablePicture, pictureExtension } from "./files";
