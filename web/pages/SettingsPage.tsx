import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import {
  Cloud,
  CloudUpload,
  FolderSearch,
  Gamepad2,
  HardDrive,
  Info,
  Link2,
  MessageSquare,
  MessagesSquare,
  Sparkles,
  type LucideIcon,
} from "lucide-react";
import { getBackendClient } from "../app/backend";
import { isDesktopApp } from "../app/bridge";
import { errorMessage, isCloudUnavailableError } from "../app/errors";
import { logger } from "../app/logger";
import { navigationStore } from "../app/navigation";
import { usePageTitle } from "../app/pageTitle";
import { openCommunityChat, openFeedbackPage } from "../app/links";
import {
  PACKAGE_MANAGER_INSTALLS,
  updateProgressPercent,
  useAppUpdate,
  useAppVersion,
} from "../app/update";
import { useAuthContext } from "../app/session";
import {
  createSettingsSaver,
  registerSettingsSaver,
  loadCloudSettings,
  mergeCloudSettings,
  readAppSettings,
  saveCloudSettings,
  useAppSettings,
  type AppSettings,
} from "../app/settings";
import { BlizzardCard } from "../components/BlizzardCard";
import { Button } from "../components/Button";
import { AppStateNotice, InlineAlert, Spinner } from "../components/controls";
import { formatBytes, formatDateTime, formatRelativeTime } from "../app/format/formatters";
import { PageContainer, PageHeader } from "../components/Page";
import { SettingsCard, SettingsRow, Toggle } from "../components/settingsCards";
import { flavorLabel } from "../app/format/gameVersions";
import { useInstallationState } from "../hooks/installations";
import { useProfileLibrary } from "../hooks/useProfileLibrary";
import { DiscordSection } from "./settings/DiscordSection";
import "./account/account.css";
import "./settings/settings.css";

export type SettingsSection = "wow" | "cloud" | "discord" | "connections" | "about";

export const SETTINGS_SECTIONS: {
  id: SettingsSection;
  label: string;
  description: string;
  icon: LucideIcon;
}[] = [
  { id: "wow", label: "Game & Paths", description: "WoW installations", icon: HardDrive },
  { id: "cloud", label: "Cloud Sync", description: "Backups and exports", icon: Cloud },
  { id: "discord", label: "Discord", description: "Release announcements", icon: MessageSquare },
  { id: "connections", label: "Connections", description: "Linked accounts", icon: Link2 },
  { id: "about", label: "About", description: "The app and its terms", icon: Info },
];

/** The tab that a key moves to from `index`; the ends do not wrap round. */
export function nextSectionIndex(index: number, key: string, count: number): number | null {
  switch (key) {
    case "ArrowDown":
    case "ArrowRight":
      return Math.min(count - 1, index + 1);
    case "ArrowUp":
    case "ArrowLeft":
      return Math.max(0, index - 1);
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

type Notices = { success: string | null; error: string | null };

function useNotices() {
  const [notices, setNotices] = useState<Notices>({ success: null, error: null });
  useEffect(() => {
    if (!notices.success && !notices.error) return;
    const timer = setTimeout(
      () => setNotices({ success: null, error: null }),
      notices.error ? 8000 : 4000,
    );
    return () => clearTimeout(timer);
  }, [notices]);
  const actions = useMemo(
    () => ({
      success: (message: string) => setNotices((n) => ({ ...n, success: message })),
      error: (message: string) => setNotices((n) => ({ ...n, error: message })),
      clear: () => setNotices({ success: null, error: null }),
    }),
    [],
  );
  return { notices, ...actions };
}

function NoticeLines({ notices }: { notices: Notices }) {
  if (!notices.success && !notices.error) return null;
  return (
    <div className="settings-notices" aria-live="polite">
      {notices.success ? <InlineAlert tone="success">{notices.success}</InlineAlert> : null}
      {notices.error ? <InlineAlert tone="error">{notices.error}</InlineAlert> : null}
    </div>
  );
}

/**
 * The account's copy of the settings: loaded once per account while the page is open, and each
 * change saved to it after the local one. Gives the change the page's controls make.
 */
function useCloudSettings(
  update: (next: AppSettings) => void,
  showError: (message: string) => void,
) {
  const auth = useAuthContext();
  const loadedFor = useRef<string | null>(null);
  const userId = auth.user?.id ?? null;
  const cloudReady = auth.hasConfig && userId !== null;

  const saver = useMemo(
    () =>
      createSettingsSaver(
        (id, record) => saveCloudSettings(getBackendClient(), id, record),
        (failure) => {
          if (isCloudUnavailableError(failure))
            logger.warn("Cloud settings save skipped; keeping local settings.");
          else showError(errorMessage(failure, "Saving cloud settings failed."));
        },
      ),
    [showError],
  );
  useEffect(() => {
    const unregister = registerSettingsSaver(saver);
    return () => {
      unregister();
      void saver.flush();
    };
  }, [saver]);

  // The account copy, once per account while the page is open; signing out forgets it.
  useEffect(() => {
    if (!cloudReady || userId === null) {
      loadedFor.current = null;
      saver.cancel();
      return;
    }
    if (loadedFor.current === userId) return;
    loadedFor.current = userId;
    let gone = false;
    loadCloudSettings(getBackendClient(), userId).then(
      (cloud) => {
        if (!gone && cloud) update(mergeCloudSettings(readAppSettings(), cloud));
      },
      (failure: unknown) => {
        if (gone) return;
        if (isCloudUnavailableError(failure))
          logger.warn("Cloud settings load skipped; using local settings.");
        else showError(errorMessage(failure, "Loading cloud settings failed."));
      },
    );
    return () => {
      gone = true;
    };
  }, [cloudReady, userId, saver, update, showError]);

  return (next: AppSettings) => {
    update(next);
    if (cloudReady && userId !== null) saver.schedule(userId, next);
  };
}

/** The column of sections; the arrow keys move between them. */
function SettingsTabs({
  section,
  onSelect,
}: {
  section: SettingsSection;
  onSelect: (id: SettingsSection) => void;
}) {
  const tabs = useRef<(HTMLButtonElement | null)[]>([]);
  const onTabKey = (event: KeyboardEvent, index: number) => {
    const next = nextSectionIndex(index, event.key, SETTINGS_SECTIONS.length);
    if (next === null) return;
    event.preventDefault();
    onSelect(SETTINGS_SECTIONS[next]!.id);
    tabs.current[next]?.focus();
  };
  return (
    <div
      className="settings-tabs"
      role="tablist"
      aria-label="Settings categories"
      aria-orientation="vertical"
    >
      {SETTINGS_SECTIONS.map((s, index) => {
        const Icon = s.icon;
        const selected = s.id === section;
        return (
          <button
            key={s.id}
            ref={(el) => {
              tabs.current[index] = el;
            }}
            type="button"
            role="tab"
            id={`settings-tab-${s.id}`}
            aria-selected={selected}
            aria-controls={`settings-panel-${s.id}`}
            tabIndex={selected ? 0 : -1}
            className={`settings-tab ${selected ? "settings-tab-active" : ""}`}
            onClick={() => onSelect(s.id)}
            onKeyDown={(e) => onTabKey(e, index)}
          >
            <Icon size={17} aria-hidden />
            <span className="settings-tab-text">
              <span className="settings-tab-label">{s.label}</span>
              <span className="settings-tab-description">{s.description}</span>
            </span>
          </button>
        );
      })}
    </div>
  );
}

function ConnectionsSection({
  settings,
  change,
}: {
  settings: AppSettings;
  change: (next: AppSettings) => void;
}) {
  return (
    <BlizzardCard
      footer={
        <SettingsRow
          title="Keep Battle.net signed in"
          titleId="setting-blizzard-auto"
          description="Battle.net sign-ins run out after a day. Ondri renews the connection quietly at start, and only shows a window if Battle.net asks for something."
          control={
            <Toggle
              labelledBy="setting-blizzard-auto"
              checked={settings.blizzardAutoSignin}
              onChange={(v) => change({ ...settings, blizzardAutoSignin: v })}
            />
          }
        />
      }
    />
  );
}

export default function SettingsPage() {
  usePageTitle("Settings");
  const { settings, update } = useAppSettings();
  const [section, setSection] = useState<SettingsSection>("wow");
  const notice = useNotices();
  const change = useCloudSettings(update, notice.error);

  const select = (id: SettingsSection) => {
    setSection(id);
    notice.clear();
  };

  return (
    <PageContainer className="settings-page">
      <PageHeader
        title="Settings"
        description="Manage your WoW installations, sync behaviour, integrations and update policy."
      />
      <div className="settings-layout">
        <SettingsTabs section={section} onSelect={select} />
        <div
          className="settings-panel"
          role="tabpanel"
          id={`settings-panel-${section}`}
          aria-labelledby={`settings-tab-${section}`}
        >
          {section !== "wow" ? <NoticeLines notices={notice.notices} /> : null}
          {section === "wow" ? <WowSection notices={notice} /> : null}
          {section === "cloud" ? <CloudSection settings={settings} change={change} /> : null}
          {section === "discord" ? (
            <DiscordSection settings={settings} change={change} notices={notice} />
          ) : null}
          {section === "connections" ? (
            <ConnectionsSection settings={settings} change={change} />
          ) : null}
          {section === "about" ? <AboutSection /> : null}
        </div>
      </div>
    </PageContainer>
  );
}

type NoticeApi = ReturnType<typeof useNotices>;

function WowSection({ notices }: { notices: NoticeApi }) {
  const state = useInstallationState();
  const desktop = isDesktopApp();
  const firstLoad = state.state.isLoading;
  const busy = state.busy;
  const lastDetection = state.data?.lastDetectedAt;
  const [foundNone, setFoundNone] = useState(false);
  /** An action's success line; null when it found nothing worth a success line. */
  const run = async (action: () => Promise<string | null>, fallback: string) => {
    notices.clear();
    setFoundNone(false);
    try {
      const line = await action();
      if (line !== null) notices.success(line);
    } catch (failure) {
      notices.error(errorMessage(failure, fallback));
    }
  };
  const spinner = firstLoad
    ? "Loading installations..."
    : state.detection.isPending
      ? "Scanning your system for World of Warcraft installations..."
      : state.manualAdd.isPending
        ? "Waiting for folder selection..."
        : state.selection.isPending
          ? "Switching active installation..."
          : null;
  return (
    <SettingsCard
      icon={FolderSearch}
      title="WoW installations"
      description={
        lastDetection
          ? `Last detection: ${formatDateTime(lastDetection)}`
          : "No detection has been run yet."
      }
      action={
        <div className="settings-actions">
          <Button
            label={state.detection.isPending ? "Detecting..." : "Detect"}
            size="sm"
            disabled={!desktop || busy}
            loading={state.detection.isPending}
            onClick={() =>
              void run(async () => {
                const found = await state.detection.mutateAsync();
                // A search that found nothing is no success: the empty list below says so.
                if (found.installations.length > 0) return "WoW installation detection completed.";
                setFoundNone(true);
                return null;
              }, "WoW detection failed.")
            }
          />
          <Button
            label={state.manualAdd.isPending ? "Opening..." : "Add manually"}
            size="sm"
            disabled={!desktop || busy}
            loading={state.manualAdd.isPending}
            onClick={() =>
              void run(
                async () =>
                  (await state.manualAdd.mutateAsync())
                    ? "Installation added successfully."
                    : "No folder was selected.",
                "Adding installation failed.",
              )
            }
          />
        </div>
      }
    >
      <NoticeLines notices={notices.notices} />
      {spinner ? <AppStateNotice loading message={spinner} /> : null}
      {!desktop ? (
        <InlineAlert tone="warning">
          WoW path detection is only available in the desktop runtime.
        </InlineAlert>
      ) : null}
      {desktop && !firstLoad && state.installations.length === 0 ? (
        <div className="empty-line">
          <strong>No installations detected</strong>
          <span>
            {foundNone
              ? "Detection looked in the usual places and found no World of Warcraft. Use “Add manually” and choose your World of Warcraft folder."
              : "Run a detection or add your World of Warcraft folder manually."}
          </span>
        </div>
      ) : null}
      {state.installations.length > 0 ? (
        <ul className="installation-list">
          {state.installations.map((installation) => {
            const active = installation.gamePath === state.selectedGamePath;
            return (
              <li
                key={installation.gamePath}
                className={`installation-row ${active ? "installation-selected" : ""}`}
              >
                <span className={`flavor-mark flavor-${installation.type}`}>
                  <HardDrive size={16} aria-hidden />
                </span>
                <span className="installation-text">
                  <span className="installation-path selectable">{installation.gamePath}</span>
                  <span className="installation-version">{`${flavorLabel(installation.type)} · version ${installation.version}`}</span>
                </span>
                {active ? (
                  <span className="installation-badge">Active</span>
                ) : (
                  <Button
                    label="Set active"
                    size="sm"
                    disabled={busy}
                    onClick={() =>
                      void run(
                        async () => (
                          await state.selection.mutateAsync(installation.gamePath),
                          "Active installation updated."
                        ),
                        "Switching installation failed.",
                      )
                    }
                  />
                )}
              </li>
            );
          })}
        </ul>
      ) : null}
    </SettingsCard>
  );
}

function CloudSection({
  settings,
  change,
}: {
  settings: AppSettings;
  change: (next: AppSettings) => void;
}) {
  const auth = useAuthContext();
  const signedIn = auth.user !== null;
  const library = useProfileLibrary();
  const count = library.list.length;
  return (
    <div className="settings-stack">
      {!signedIn ? (
        <div className="card settings-banner">
          <div>
            <strong>Sign in to use cloud features</strong>
            <p>Cloud sync requires an Ondri account. Local backups keep working without one.</p>
          </div>
          <Button
            label="Go to Account"
            variant="primary"
            size="sm"
            onClick={() => navigationStore.getState().setCurrentPage("account")}
          />
        </div>
      ) : null}
      <SettingsCard
        icon={Cloud}
        title="Cloud Sync"
        description="Your UIs and Ondri settings, kept with your account so a second PC starts with your library instead of an empty shelf."
      >
        <SettingsRow
          title="Keep my library with my account"
          titleId="setting-cloud-sync"
          disabled={!signedIn}
          description="Sign in on another PC and they are already there. Turn this off and this PC keeps to itself — nothing you have already saved is deleted."
          control={
            <Toggle
              labelledBy="setting-cloud-sync"
              disabled={!signedIn}
              // Signed out nothing is kept with an account, whatever the stored choice says.
              checked={signedIn && settings.cloudSyncEnabled}
              onChange={(v) => change({ ...settings, cloudSyncEnabled: v })}
            />
          }
        />
        {signedIn && settings.cloudSyncEnabled ? (
          <SettingsRow
            title="Last synced"
            description={
              library.syncing
                ? "Comparing your library with your account…"
                : library.lastSyncedAt
                  ? `Last synced ${formatRelativeTime(library.lastSyncedAt)}.`
                  : "Not synced on this PC yet."
            }
            control={
              <Button
                label="Sync now"
                size="sm"
                disabled={library.syncing}
                onClick={() => void library.syncNow()}
              />
            }
          />
        ) : null}
      </SettingsCard>
      {library.syncError ? <InlineAlert tone="warning">{library.syncError}</InlineAlert> : null}
      {signedIn && !settings.cloudSyncEnabled ? (
        <p className="settings-note">
          Cloud Sync is off. Your UIs stay on this PC only, and everything in the app keeps working.
        </p>
      ) : null}
      <SettingsCard
        icon={CloudUpload}
        title="Backups in your account"
        description="A restore point you send comes back on any PC you sign in on: your keybindings, your game settings and every AddOn setting the way you have them at home. The AddOns themselves you still install from wherever you normally get them."
      >
        <SettingsRow
          title="Auto-upload backups"
          titleId="setting-auto-upload"
          disabled={!signedIn}
          description="Send each new restore point to your account as it finishes, instead of pressing the button on it."
          control={
            <Toggle
              labelledBy="setting-auto-upload"
              disabled={!signedIn}
              checked={settings.cloudSyncAutoUploadBackups}
              onChange={(v) => change({ ...settings, cloudSyncAutoUploadBackups: v })}
            />
          }
        />
      </SettingsCard>
      {signedIn && settings.cloudSyncEnabled ? (
        <div className="settings-figures">
          <div className="card settings-figure">
            <span className="settings-figure-value">{count}</span>
            <span className="settings-figure-label">
              {count === 1 ? "UI on this PC" : "UIs on this PC"}
            </span>
            <span className="settings-figure-note">in your library</span>
          </div>
          <div className="card settings-figure">
            <span className="settings-figure-value">{library.cloudCount ?? "—"}</span>
            <span className="settings-figure-label">
              {library.cloudCount === 1 ? "UI in your account" : "UIs in your account"}
            </span>
            <span className="settings-figure-note">
              {library.cloudCount === null ? "not looked yet" : "after the last sync"}
            </span>
          </div>
        </div>
      ) : null}
      <SettingsCard icon={Sparkles} title="What syncs">
        <div className="settings-columns">
          <div>
            <h3 className="settings-list-title">Comes with you</h3>
            <ul className="settings-list">
              <li>Your UIs — name, description and tags</li>
              <li>Your screenshots and banner, and how you framed them</li>
              <li>Which AddOns each UI needs</li>
              <li>Which character it was built from</li>
              <li>Your Ondri settings</li>
            </ul>
          </div>
          <div>
            <h3 className="settings-list-title">Stays on this PC</h3>
            <ul className="settings-list">
              <li>The .ondri files you exported</li>
              <li>Your backups — only the ones you send, unless you turn on automatic uploads</li>
              <li>
                The exact files a UI ticks. You pick those again on another PC, because every PC has
                its own.
              </li>
            </ul>
          </div>
        </div>
      </SettingsCard>
    </div>
  );
}

function AboutSection() {
  const version = useAppVersion();
  const update = useAppUpdate();
  const { install, progress } = update;
  return (
    <div className="settings-stack">
      <SettingsCard
        icon={Gamepad2}
        title="About Ondri"
        description="Your whole WoW interface, safe and portable."
      >
        <p className="settings-text">
          Ondri packages a complete World of Warcraft interface — AddOn settings, keybindings,
          layouts and the rest of your WTF folder — so it can be backed up, carried to another PC,
          copied onto another character, or shared with anybody else.
        </p>
        <p className="settings-text">
          Everything it does to your game folder happens on this computer, and it takes a backup
          before every import and every restore. An account is only needed to publish a UI or
          install somebody else's; without one, scanning, backups, exports, imports and cloning all
          work exactly the same.
        </p>
        <SettingsRow
          title="Version"
          control={
            <span
              className={version ? "settings-version" : "settings-version settings-version-dev"}
            >
              {version ?? "Development build"}
            </span>
          }
        />
      </SettingsCard>
      {update.available ? (
        <SettingsCard
          icon={CloudUpload}
          title="Updates"
          description={
            update.update?.packageManaged
              ? "Ondri checks once when it starts. Your system's package manager installs them."
              : "Ondri checks once when it starts. Installing one replaces the app and restarts it."
          }
        >
          {update.update?.packageManaged ? (
            <>
              <SettingsRow
                title={`Version ${update.update.version} is available`}
                description={update.update.notes || undefined}
              />
              <p className="settings-text">{PACKAGE_MANAGER_INSTALLS}</p>
            </>
          ) : update.update ? (
            <>
              <SettingsRow
                title={`Version ${update.update.version} is available`}
                description={update.update.notes || undefined}
                control={
                  <Button
                    label={install.pending ? "Installing…" : "Install and restart"}
                    variant="primary"
                    size="sm"
                    loading={install.pending}
                    onClick={() => void install.run()}
                  />
                }
              />
              {progress ? (
                <div className="settings-progress">
                  <span>{`${formatBytes(progress.downloadedBytes)} of ${progress.totalBytes === null ? "?" : formatBytes(progress.totalBytes)}`}</span>
                  <span>{`${updateProgressPercent(progress)}%`}</span>
                  <div
                    className="job-bar"
                    role="progressbar"
                    aria-label="Update download"
                    aria-valuenow={updateProgressPercent(progress)}
                    aria-valuemin={0}
                    aria-valuemax={100}
                  >
                    <div
                      className="job-bar-fill"
                      style={{ width: `${updateProgressPercent(progress)}%` }}
                    />
                  </div>
                </div>
              ) : null}
              {install.error && !install.pending ? (
                <InlineAlert tone="error">
                  {install.error.message ||
                    "The update could not be installed. Your current version is untouched."}
                </InlineAlert>
              ) : null}
            </>
          ) : (
            <SettingsRow
              title={
                update.isChecking
                  ? "Checking for updates…"
                  : update.reachable
                    ? "Ondri is up to date."
                    : "Could not check for updates right now. Everything works as usual."
              }
              control={
                update.isChecking ? (
                  <Spinner />
                ) : (
                  <Button label="Check again" size="sm" onClick={update.recheck} />
                )
              }
            />
          )}
        </SettingsCard>
      ) : null}
      <SettingsCard
        icon={MessagesSquare}
        title="Give us feedback"
        description="Ondri is in open beta. What breaks on your machine is the part nobody here can test."
      >
        <SettingsRow
          title="Beta questionnaire"
          description="Sixteen questions about your installation and what happened on it. Three minutes, nothing required."
          control={<Button label="Open" size="sm" onClick={() => void openFeedbackPage()} />}
        />
        <SettingsRow
          title="Discord"
          description="For a question rather than a report — a broken import is usually faster to describe than to fill in."
          control={<Button label="Join" size="sm" onClick={() => void openCommunityChat()} />}
        />
      </SettingsCard>
    </div>
  );
}
