/** The messages between the page and its CurseForge answer worker, and the worker's answer to one. */
import { readAnswer, type AnswerCommand, type AnswerRecords } from "./curseForgeAnswer";

export type ParseRequest = {
  id: number;
  command: AnswerCommand;
  text: string;
  results: number;
  batch: number[];
};

export type ParseReply =
  | { id: number; ok: true; records: AnswerRecords[AnswerCommand] }
  | { id: number; ok: false; message: string };

/** What the worker sends back for one request: the answer's records, or why it was refused. */
export function replyTo(request: ParseRequest): Promise<ParseReply> {
  return readAnswer(request.command, request.text, request.results, request.batch).then(
    (records): ParseReply => ({ id: request.id, ok: true, records }),
    (failure: unknown): ParseReply => ({
      id: request.id,
      ok: false,
      message: failure instanceof Error ? failure.message : String(failure),
    }),
  );
}
