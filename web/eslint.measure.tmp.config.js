import base from "./eslint.config.js";
export default [...base, { files: ["**/*.ts","**/*.tsx"], rules: { "max-lines-per-function": ["warn", { max: 100 }] } }];
