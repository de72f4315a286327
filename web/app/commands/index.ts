/**
 * The program's commands as typed functions, one module per module of the core. Pages, hooks
 * and components call these; nothing else sends a command. How to add one, and the contract test
 * that keeps them in step with the core: src/commands/golden/README.md.
 */
export * from "./addonIcons";
export * from "./addonScanner";
export * from "./avatarStorage";
export * from "./backupEngine";
export * from "./characterClone";
export * from "./curseforge";
export * from "./discordWebhook";
export * from "./exportEngine";
export * from "./framework";
export * from "./importEngine";
export * from "./names";
export * from "./packageDownload";
export * from "./packageUpload";
export * from "./packageTransfers";
export * from "./profilePictures";
export * from "./shared";
export * from "./signinWindow";
export * from "./wowDetection";
export * from "./wtfScanner";
