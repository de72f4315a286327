import { useState, type ReactNode } from "react";
import { BookOpenCheck, Gamepad2, KeyRound, Swords } from "lucide-react";
import {
  battleNetRegions,
  isBattleNetRegion,
  useBlizzardConnection,
  type BattleNetRegion,
} from "../app/account/blizzard";
import { errorMessage } from "../app/errors";
import { notify } from "../app/notifications";
import { useAuthContext } from "../app/session";
import { Button } from "./Button";
import { InlineAlert } from "./controls";
import { formatDateTime } from "../app/format/formatters";
import { SettingsCard } from "./settingsCards";

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <div className="blizzard-fact">
      <span className="blizzard-fact-label">{label}</span>
      <span className="blizzard-fact-value">{value}</span>
    </div>
  );
}

type Connection = ReturnType<typeof useBlizzardConnection>;

/** What linking Battle.net gives, and what it never can. */
function BlizzardPoints() {
  return (
    <ul className="blizzard-points">
      <li>
        <Swords size={16} aria-hidden />
        <span>
          <strong>Your real characters, named properly</strong>
          Name, realm, level, race, class and faction — instead of the folder names WoW leaves
          behind.
        </span>
      </li>
      <li>
        <BookOpenCheck size={16} aria-hidden />
        <span>
          <strong>Read-only</strong>
          Ondri cannot change anything in the game. The permission it asks for does not allow it.
        </span>
      </li>
      <li>
        <KeyRound size={16} aria-hidden />
        <span>
          <strong>Your password never reaches Ondri</strong>
          You sign in at Battle.net. Ondri is handed a key it can only read your character list
          with.
        </span>
      </li>
    </ul>
  );
}

function LinkedAccount({
  blizzard,
  linked,
  onRenew,
  onDisconnect,
}: {
  blizzard: Connection;
  linked: NonNullable<Connection["linked"]>;
  onRenew: () => void;
  onDisconnect: () => void;
}) {
  return (
    <>
      {blizzard.isExpired ? (
        <InlineAlert tone="warning">
          {`Battle.net sign-ins last a day, and this one ran out ${formatDateTime(linked.tokenExpiresAt)}. Your character list is unavailable until you sign in again — everything on this machine keeps working.`}
        </InlineAlert>
      ) : null}
      <div className="blizzard-facts">
        <Fact label="Battletag" value={linked.battletag || "Not shared"} />
        <Fact label="Connected" value={formatDateTime(linked.connectedAt)} />
        <Fact
          label={blizzard.isExpired ? "Ran out" : "Valid until"}
          value={formatDateTime(linked.tokenExpiresAt)}
        />
      </div>
      <div className="settings-actions">
        {blizzard.isExpired ? (
          <Button
            label={blizzard.connect.isPending ? "Opening Battle.net..." : "Sign in again"}
            variant="primary"
            loading={blizzard.connect.isPending}
            onClick={onRenew}
          />
        ) : null}
        <Button
          label="Disconnect"
          variant="danger"
          loading={blizzard.disconnect.isPending}
          onClick={onDisconnect}
        />
      </div>
    </>
  );
}

function ConnectForm({
  blizzard,
  region,
  onRegion,
  onConnect,
}: {
  blizzard: Connection;
  region: BattleNetRegion;
  onRegion: (region: BattleNetRegion) => void;
  onConnect: () => void;
}) {
  return (
    <>
      <BlizzardPoints />
      <div className="settings-actions">
        <label className="blizzard-region">
          <span>Region</span>
          <select
            className="select"
            aria-label="Battle.net region"
            value={region}
            onChange={(e) => onRegion(e.target.value as BattleNetRegion)}
          >
            {battleNetRegions.map((r) => (
              <option key={r} value={r}>
                {r.toUpperCase()}
              </option>
            ))}
          </select>
        </label>
        <Button
          label={blizzard.connect.isPending ? "Opening Battle.net..." : "Connect Battle.net"}
          variant="primary"
          loading={blizzard.connect.isPending}
          onClick={onConnect}
        />
      </div>
      {blizzard.isWaitingForBrowser ? (
        <p className="settings-note">
          Finish the sign-in in your browser. This card updates itself when you are done.
        </p>
      ) : null}
    </>
  );
}

/** The linked Battle.net account: connect in the browser, renew an expired sign-in, disconnect. */
export function BlizzardCard({ footer }: { footer?: ReactNode }) {
  const auth = useAuthContext();
  const signedIn = auth.user !== null;
  const blizzard = useBlizzardConnection(signedIn);
  const [region, setRegion] = useState<BattleNetRegion>("eu");
  const linked = blizzard.linked;

  const connect = (chosen: string) =>
    blizzard.connect.mutate(chosen, {
      onError: (failure) =>
        notify.error(
          "Could not start the Battle.net sign-in",
          errorMessage(failure, "Connecting Battle.net failed."),
        ),
    });
  const disconnect = () =>
    blizzard.disconnect.mutate(undefined, {
      onSuccess: () =>
        notify.success("Battle.net disconnected", "Ondri no longer reads your character list."),
      onError: (failure) =>
        notify.error(
          "Could not disconnect",
          errorMessage(failure, "Removing the connection failed."),
        ),
    });

  const subtitle = linked
    ? `${linked.battletag || "Connected"} · ${linked.region.toUpperCase()}`
    : "Not connected — Ondri reads only what is on this machine.";
  const badge = !linked ? (
    <span className="badge">Not connected</span>
  ) : blizzard.isExpired ? (
    <span className="badge badge-warning">Sign in again</span>
  ) : (
    <span className="badge badge-success">Connected</span>
  );

  let body: ReactNode;
  if (blizzard.isUnavailable) {
    body = (
      <p className="settings-note">
        Connecting Battle.net needs the Ondri backend. Everything local works without it.
      </p>
    );
  } else if (!signedIn) {
    body = <p className="settings-note">Sign in to Ondri before connecting Battle.net.</p>;
  } else if (linked) {
    body = (
      <LinkedAccount
        blizzard={blizzard}
        linked={linked}
        onRenew={() => connect(isBattleNetRegion(linked.region) ? linked.region : region)}
        onDisconnect={disconnect}
      />
    );
  } else {
    body = (
      <ConnectForm
        blizzard={blizzard}
        region={region}
        onRegion={setRegion}
        onConnect={() => connect(region)}
      />
    );
  }

  return (
    <SettingsCard
      icon={Gamepad2}
      title="Battle.net"
      badge={badge}
      description={subtitle}
      footer={footer}
    >
      {body}
    </SettingsCard>
  );
}
