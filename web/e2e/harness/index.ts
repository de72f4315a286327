export { App, buildDir, makeFixture, type Answer, type Folders, type LaunchOptions } from "./app";
export { Display, XWindow, type Geometry, type WindowState } from "./display";
export { Session, WebDriverError, type Element, type Rect } from "./webdriver";
export { sleep, waitFor, WORK_MS } from "./processes";
