/** The announcement card's preview helpers (the webhook commands are in app/commands). */

/** The parts of the announcement's own line, mentions marked when they may ping. */
export function mentionParts(
  line: string,
  allowMentions: boolean,
): { text: string; mention: boolean }[] {
  if (!allowMentions) return [{ text: line, mention: false }];
  const parts: { text: string; mention: boolean }[] = [];
  let last = 0;
  for (const match of line.matchAll(/@everyone|@here|@[A-Za-z0-9_-]+/g)) {
    const at = match.index ?? 0;
    if (at > last) parts.push({ text: line.slice(last, at), mention: false });
    parts.push({ text: match[0], mention: true });
    last = at + match[0].length;
  }
  if (last < line.length) parts.push({ text: line.slice(last), mention: false });
  return parts;
}

/** The game build as the card shows it: its first three dot-separated parts. */
export function shortBuild(build: string): string {
  return build.split(".").slice(0, 3).join(".");
}
