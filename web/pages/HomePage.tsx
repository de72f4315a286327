/**
 * The start page: a greeting with the counts that lead to their pages, the four main actions
 * (the import card takes a package dropped anywhere on the window), and what to do first when
 * no installation is known yet.
 */
import { useCallback, useState, type ReactNode } from "react";
import {
  ArrowRight,
  Copy,
  FolderInput,
  MonitorSmartphone,
  PencilRuler,
  Settings,
  type LucideIcon,
} from "lucide-react";
import { isDesktopApp } from "../app/bridge";
import { navigationStore, type PageId } from "../app/navigation";
import { openCommunityChat, openFeedbackPage } from "../app/links";
import { usePageTitle } from "../app/pageTitle";
import { useAuthContext } from "../app/session";
import { Button } from "../components/Button";
import { AppStateNotice } from "../components/controls";
import { PageContainer } from "../components/Page";
import { Logo } from "../components/Logo";
import {
  installationLabel,
  startDetection,
  useInstallationState,
  type StartDetection,
} from "../hooks/installations";
import { useFileDrop } from "../hooks/useFileDrop";
import { useProfileLibrary } from "../hooks/useProfileLibrary";
import { mergeRestorePoints, useLocalRestorePoints } from "../hooks/restorePoints";
import { useCloudBackups } from "../hooks/useCloudBackups";
import { useInstalledUis } from "../hooks/useInstalledUis";
import { CommunitySection } from "./home/CommunitySection";
import { isPackageFile, plural, useInstalledAddonCount } from "./home/homeData";

const open = (page: PageId) => navigationStore.getState().setCurrentPage(page);

function BetaStrip() {
  return (
    <section className="beta-strip" aria-label="Open beta">
      <strong>Open beta</strong>
      <span className="beta-dot" aria-hidden>
        ·
      </span>
      <span>
        it works, and it is still finding its edges. Tell us what happened on your machine:
      </span>
      {/* The two links wrap together, never one alone on a line. */}
      <span className="beta-links">
        <button type="button" className="link-button" onClick={() => void openFeedbackPage()}>
          Feedback
        </button>
        <span className="beta-dot" aria-hidden>
          ·
        </span>
        <button type="button" className="link-button" onClick={() => void openCommunityChat()}>
          Discord
        </button>
      </span>
    </section>
  );
}

const NEW_ACCOUNT_MS = 24 * 60 * 60 * 1000;

/**
 * The name the greeting uses, and whether the account is new (made in the last day: nobody comes
 * "back" to it). A name that is only the start of the account's e-mail address was made up from
 * it, not chosen, so the greeting does without it.
 */
export function greetingName(
  displayName: string | null,
  user: {
    email?: string | null;
    created_at?: string | null;
    user_metadata?: Record<string, unknown> | null;
  } | null,
  now: number = Date.now(),
): { name: string; isNew: boolean } {
  let name = displayName?.trim() ?? "";
  // The profile made up for an account without a name takes the address's start as it is.
  const local = (user?.email ?? "").split("@")[0]?.trim() ?? "";
  const chosen = user?.user_metadata?.display_name;
  if (local !== "" && name === local && chosen !== name) name = "";
  const created = user?.created_at ? Date.parse(user.created_at) : NaN;
  return { name, isNew: !Number.isNaN(created) && now - created < NEW_ACCOUNT_MS };
}

function Greeting({
  hasInstallation,
  gamePaths,
}: {
  hasInstallation: boolean;
  gamePaths: string[];
}) {
  const { profile, user } = useAuthContext();
  const { name, isNew } = greetingName(profile?.display_name ?? null, user);
  const avatar = profile?.avatar_url ?? null;
  const gamePath = useInstallationState().selectedGamePath;
  const addons = useInstalledAddonCount(gamePath);
  const uis = useProfileLibrary().list.length;
  const local = useLocalRestorePoints(gamePaths).data;
  const cloud = useCloudBackups(gamePath).list;
  // The account's copies of this PC's restore points count once, as on the backups page.
  const restorePoints = mergeRestorePoints(local ?? [], cloud).length;
  const counts: { value: number; label: string; page: PageId }[] = [
    { value: addons, label: "AddOns installed", page: "addonsWtf" },
    { value: uis, label: plural(uis, "UI of your own", "UIs of your own"), page: "profiles" },
    {
      value: restorePoints,
      label: plural(restorePoints, "Restore point", "Restore points"),
      page: "backups",
    },
  ];
  return (
    <section className="card greeting">
      <div className="greeting-picture" aria-hidden>
        {avatar ? (
          <img src={avatar} alt="" />
        ) : name === "" ? (
          <Logo size={52} />
        ) : (
          <span className="greeting-initial">{name.charAt(0).toUpperCase()}</span>
        )}
      </div>
      <div className="greeting-text">
        <h1 className="greeting-heading">
          {name === "" ? (
            <>
              Welcome to <span className="brand-text">Ondri</span>!
            </>
          ) : (
            <>
              {isNew ? "Welcome, " : "Welcome back, "}
              <span className="brand-text">{name}</span>!
            </>
          )}
        </h1>
        {hasInstallation ? (
          <div className="greeting-counts">
            {counts.map((count) => (
              <button
                key={count.page}
                type="button"
                className="count-button"
                onClick={() => open(count.page)}
              >
                <span className="count-value">{count.value}</span>
                <span className="count-label">{count.label}</span>
              </button>
            ))}
          </div>
        ) : null}
      </div>
    </section>
  );
}

function ActionCard({
  icon: Icon,
  title,
  description,
  action,
  disabled,
  dragging = false,
  notice = null,
  onClick,
}: {
  icon: LucideIcon;
  title: string;
  description: ReactNode;
  action: string;
  disabled: boolean;
  dragging?: boolean;
  notice?: ReactNode;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={`card action-card ${dragging ? "action-card-drop" : ""}`}
      aria-label={`${title}: ${action}`}
      disabled={disabled}
      onClick={onClick}
    >
      <span className="action-icon">
        <Icon size={20} aria-hidden />
      </span>
      <span className="action-title">{title}</span>
      <span className="action-description">{description}</span>
      {notice ? <span className="action-notice">{notice}</span> : null}
      <span className="action-go">
        {action} <ArrowRight size={14} aria-hidden />
      </span>
    </button>
  );
}

const ONDRI = <code className="file-type">.ondri</code>;

function ImportCard({ enabled }: { enabled: boolean }) {
  const [notPackage, setNotPackage] = useState(false);
  const onDrop = useCallback((accepted: string[]) => {
    const first = accepted[0];
    if (first === undefined) {
      setNotPackage(true);
      return;
    }
    setNotPackage(false);
    navigationStore.getState().setPendingImportPath(first);
    open("importUi");
  }, []);
  const { isDragging } = useFileDrop({ enabled, accepts: isPackageFile, onDrop });
  const description = isDesktopApp() ? (
    <>
      Drop a {ONDRI} package anywhere in this window, or pick one from disk. A backup is created
      first.
    </>
  ) : (
    <>Pick a {ONDRI} package from disk. A backup is created before anything is written.</>
  );
  return (
    <ActionCard
      icon={FolderInput}
      title={isDragging && enabled ? "Drop it here" : "Import UI"}
      description={description}
      action="Choose file"
      disabled={!enabled}
      dragging={isDragging && enabled}
      notice={
        notPackage ? (
          <>That was not a {ONDRI} package. Drop the file you exported or downloaded.</>
        ) : null
      }
      onClick={() => open("importUi")}
    />
  );
}

/**
 * An installed UI whose author put out a newer release, told where the player looks first; My UIs
 * lists them all with the way to update.
 */
function UiUpdates() {
  const { updates } = useInstalledUis();
  if (updates.length === 0) return null;
  const [first] = updates;
  const name = first!.listing.name || first!.installed.name;
  const version = first!.listing.version;
  const text =
    updates.length === 1
      ? `${name} has a new version${version ? ` (v${version})` : ""}. Update it from My UIs when it suits you.`
      : `${updates.length} of the UIs you installed have a new version. Update them from My UIs when it suits you.`;
  return (
    <AppStateNotice
      tone="info"
      message={text}
      action={
        <Button
          label="See the update"
          variant="secondary"
          size="sm"
          onClick={() => navigationStore.getState().openProfilesTab("installed")}
        />
      }
    />
  );
}

/**
 * What the start's look for the game found, under the greeting where a new player looks first; or,
 * at the foot of the page, what to do when nothing is known.
 */
function InstallationNotice({ at }: { at: "top" | "foot" }) {
  const { installations, selectedGamePath, manualAdd } = useInstallationState();
  const detected: StartDetection = startDetection();
  const settingsButton = (
    <Button
      label="Open Settings"
      icon={Settings}
      variant="ghost"
      size="sm"
      onClick={() => open("settings")}
    />
  );
  if (detected.phase === "running" && installations.length === 0) {
    if (at !== "top") return null;
    return (
      <AppStateNotice tone="info" loading message="Looking for World of Warcraft on this PC…" />
    );
  }
  if (installations.length > 0) {
    if (at !== "top") return null;
    if (detected.phase !== "done" || detected.found.length === 0 || selectedGamePath === null)
      return null;
    const n = detected.found.length;
    const label = installationLabel(selectedGamePath, installations);
    return (
      <AppStateNotice
        tone="info"
        message={`Found ${n === 1 ? "1 World of Warcraft installation" : `${n} World of Warcraft installations`} on this PC and selected ${label}: ${selectedGamePath}. Settings → Game & Paths lists ${n === 1 ? "it" : "them all"}.`}
        action={settingsButton}
      />
    );
  }
  if (at !== "foot") return null;
  const lookedEmpty = detected.phase === "done";
  return (
    <AppStateNotice
      tone="info"
      message={`${lookedEmpty ? "Ondri looked for World of Warcraft on this PC and found none. " : ""}No World of Warcraft installation yet. Settings → Game & Paths finds one for you, or takes the folder if you point at it.`}
      action={
        <>
          <Button
            label={manualAdd.isPending ? "Choosing…" : "Choose the game folder"}
            icon={FolderInput}
            variant="ghost"
            size="sm"
            loading={manualAdd.isPending}
            onClick={() => manualAdd.mutate()}
          />
          {settingsButton}
        </>
      }
    />
  );
}

export default function HomePage() {
  usePageTitle("Home");
  const { installations } = useInstallationState();
  const has = installations.length > 0;
  const gamePaths = installations.map((i) => i.gamePath);
  return (
    <PageContainer className="home">
      <BetaStrip />
      <Greeting hasInstallation={has} gamePaths={gamePaths} />
      <InstallationNotice at="top" />
      <UiUpdates />
      <section className="action-cards" aria-label="What you can do">
        <ActionCard
          icon={PencilRuler}
          title="New UI"
          description="Describe your interface and pick what belongs to it. Keep it to yourself, or publish it for everybody."
          action="Open the editor"
          disabled={false}
          onClick={() => {
            navigationStore.getState().setActiveProfileId(null);
            open("profileEditor");
          }}
        />
        <ImportCard enabled={has} />
        <ActionCard
          icon={Copy}
          title="Clone UI"
          description="Copy one character's interface onto another, inside the same installation."
          action="Open clone"
          disabled={!has}
          onClick={() => open("cloneUi")}
        />
        <ActionCard
          icon={MonitorSmartphone}
          title="Move to another PC"
          description="Pack every character's settings into one file and open it on your second machine."
          action="Open the wizard"
          disabled={!has}
          onClick={() => open("exportUi")}
        />
      </section>
      <CommunitySection />
      <InstallationNotice at="foot" />
    </PageContainer>
  );
}
