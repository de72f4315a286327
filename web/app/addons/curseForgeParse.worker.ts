/**
 * Reads CurseForge answers away from the window: each message is one answer's text; the answer
 * is checked, parsed a record at a time and given back as the few records the catalog keeps (or
 * the error that refused it), so that neither the parse nor the parsed tree reaches the window's
 * thread.
 */
import { replyTo, type ParseReply, type ParseRequest } from "./curseForgeParseProtocol";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(reply: ParseReply | { ready: true }): void;
};

scope.onmessage = ({ data }) => {
  void replyTo(data).then((reply) => scope.postMessage(reply));
};

// Loaded: the page may count on the worker from now on.
scope.postMessage({ ready: true });
