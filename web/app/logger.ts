/** The interface's logger: only errors are written, and only to the web view's console. */
export type Logger = {
  debug(message: string, context?: unknown): void;
  info(message: string, context?: unknown): void;
  warn(message: string, context?: unknown): void;
  error(message: string, context?: unknown): void;
};

function errorLine(message: string, context?: unknown): string {
  if (context === undefined) return message;
  try {
    const json = JSON.stringify(context);
    return json === undefined ? message : `${message} ${json}`;
  } catch {
    return message;
  }
}

export const logger: Logger = {
  debug() {},
  info() {},
  warn() {},
  error(message, context) {
    console.error(errorLine(message, context));
  },
};
