export { default } from "./profileEditor/ProfileEditorPage";
