import { useAuthContext } from "../session";
import { readAppSettings } from "../settings";
import {
  isBattleNetRegion,
  useBlizzardAutoRenewal,
  useBlizzardConnection,
  useOwnedCharacters,
} from "./blizzard";
import { useDeepLinkListener } from "./deepLinks";

/** What the window frame runs for the account: deep links, the Battle.net renewal and the character list. */
export function AccountEffects() {
  const auth = useAuthContext();
  const signedIn = auth.user !== null;
  useDeepLinkListener();
  const blizzard = useBlizzardConnection(signedIn);
  const region =
    blizzard.linked && isBattleNetRegion(blizzard.linked.region) ? blizzard.linked.region : null;
  useBlizzardAutoRenewal({
    region,
    isExpired: blizzard.isExpired,
    enabled: signedIn && readAppSettings().blizzardAutoSignin,
  });
  useOwnedCharacters(signedIn && blizzard.linked !== null);
  return null;
}
