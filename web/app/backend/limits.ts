/**
 * The bounds of what clients write that the page checks too: one file, `limits.json`, that the
 * page, the in-memory backend and the hosted backend's contract test read. The hosted backend
 * keeps them in `ondri_private.limit_of`, and the contract test holds each name and value of the
 * two to each other.
 */
import limits from "./limits.json";

export type LimitName = keyof typeof limits;

export const LIMITS: Readonly<Record<LimitName, number>> = limits;
