import {
  Archive,
  ChevronsLeft,
  ChevronsRight,
  Compass,
  History,
  Home,
  Layers,
  Puzzle,
  Settings,
  type LucideIcon,
} from "lucide-react";
import { useAuthContext } from "../../app/session";
import { useInstalledUis } from "../../hooks/useInstalledUis";
import { navigationStore, type PageId } from "../../app/navigation";
import { Logo } from "../../components/Logo";

type Entry = { label: string; page: PageId; icon: LucideIcon };

const GROUPS: { title: string; entries: Entry[] }[] = [
  {
    title: "Workspace",
    entries: [
      { label: "Home", page: "home", icon: Home },
      { label: "AddOns & Settings", page: "addonsWtf", icon: Puzzle },
      { label: "My UIs", page: "profiles", icon: Layers },
      { label: "Backups", page: "backups", icon: Archive },
      { label: "History", page: "history", icon: History },
    ],
  },
  { title: "Community", entries: [{ label: "Explore", page: "explore", icon: Compass }] },
];

const PARENTS: Partial<Record<PageId, PageId>> = {
  profileEditor: "profiles",
  importUi: "profiles",
  exportUi: "profiles",
  cloneUi: "profiles",
  exploreProfile: "explore",
  creatorProfile: "explore",
};

/** Which sidebar target lights up for the page shown: its own entry, its parent, or the account button. */
export function activeTarget(
  current: PageId,
  activeCreatorId: string | null,
  userId: string | null,
): PageId | "accountButton" {
  if (current === "account") return "accountButton";
  if (current === "creatorProfile" && userId !== null && activeCreatorId === userId)
    return "accountButton";
  return PARENTS[current] ?? current;
}

/** "1 update" or "{n} updates": the installed UIs whose authors put out a newer release. */
export const updatesText = (n: number): string => (n === 1 ? "1 update" : `${n} updates`);

function NavEntry({
  entry,
  active,
  collapsed,
  updates = 0,
}: {
  entry: Entry;
  active: boolean;
  collapsed: boolean;
  /** Installed UIs with a newer release, shown on My UIs, which lists them. */
  updates?: number;
}) {
  const Icon = entry.icon;
  const named = updates > 0 ? `${entry.label}, ${updatesText(updates)}` : entry.label;
  return (
    <li>
      <button
        type="button"
        className={`nav-entry ${active ? "nav-active" : ""}`}
        aria-current={active ? "page" : undefined}
        title={collapsed || updates > 0 ? named : undefined}
        aria-label={collapsed || updates > 0 ? named : undefined}
        onClick={() =>
          updates > 0 && entry.page === "profiles"
            ? navigationStore.getState().openProfilesTab("installed")
            : navigationStore.getState().setCurrentPage(entry.page)
        }
      >
        <Icon size={17} aria-hidden />
        {collapsed ? null : <span className="nav-label">{entry.label}</span>}
        {updates > 0 ? (
          <span className={collapsed ? "nav-dot" : "nav-badge"} aria-hidden>
            {collapsed ? null : updates > 9 ? "9+" : updates}
          </span>
        ) : null}
      </button>
    </li>
  );
}

export function Sidebar() {
  const collapsed = navigationStore((s) => s.sidebarCollapsed);
  const currentPage = navigationStore((s) => s.currentPage);
  const activeCreatorId = navigationStore((s) => s.activeCreatorId);
  const auth = useAuthContext();
  const active = activeTarget(currentPage, activeCreatorId, auth.user?.id ?? null);
  const uiUpdates = useInstalledUis().updates.length;

  const name = auth.profile?.display_name || auth.user?.email || auth.user?.id || "Not signed in";
  const status = auth.isInitializing
    ? "Checking session..."
    : !auth.user
      ? // The name above already says "Not signed in": the second line says what to do.
        "Sign in or create an account"
      : auth.profile?.handle
        ? `@${auth.profile.handle}`
        : null;
  const openAccount = () => {
    const nav = navigationStore.getState();
    if (auth.user) nav.openCreatorProfile(auth.user.id);
    else nav.setCurrentPage("account");
  };

  return (
    <aside className={`sidebar ${collapsed ? "sidebar-collapsed" : ""}`}>
      <div className="sidebar-logo">
        <Logo />
        {collapsed ? null : <span className="sidebar-name">Ondri</span>}
      </div>
      <nav aria-label="Primary navigation" className="sidebar-nav">
        {GROUPS.map((group) => (
          <div key={group.title} className="nav-group">
            {collapsed ? (
              <div className="nav-group-rule" />
            ) : (
              <div className="nav-group-title">{group.title}</div>
            )}
            <ul>
              {group.entries.map((entry) => (
                <NavEntry
                  key={entry.page}
                  entry={entry}
                  active={active === entry.page}
                  collapsed={collapsed}
                  updates={entry.page === "profiles" ? uiUpdates : 0}
                />
              ))}
            </ul>
          </div>
        ))}
      </nav>
      <div className="sidebar-bottom">
        <ul>
          <NavEntry
            entry={{ label: "Settings", page: "settings", icon: Settings }}
            active={active === "settings"}
            collapsed={collapsed}
          />
        </ul>
        <button
          type="button"
          className="nav-entry collapse-button"
          aria-label={collapsed ? "Expand sidebar" : "Collapse sidebar"}
          title={collapsed ? "Expand sidebar" : "Collapse sidebar"}
          onClick={() => navigationStore.getState().toggleSidebar()}
        >
          {collapsed ? (
            <ChevronsRight size={17} aria-hidden />
          ) : (
            <ChevronsLeft size={17} aria-hidden />
          )}
          {collapsed ? null : <span className="nav-label">Collapse</span>}
        </button>
        <button
          type="button"
          className={`account-button ${active === "accountButton" ? "account-active" : ""}`}
          title={collapsed ? name : undefined}
          aria-label={collapsed ? name : undefined}
          onClick={openAccount}
        >
          <span className="avatar">
            {auth.profile?.avatar_url ? (
              <img src={auth.profile.avatar_url} alt="" />
            ) : (
              <Logo size={22} />
            )}
          </span>
          {collapsed ? null : (
            <span className="account-lines">
              <span className="account-name">{name}</span>
              {status ? <span className="account-status">{status}</span> : null}
            </span>
          )}
        </button>
      </div>
    </aside>
  );
}
