import type { ReactNode } from "react";

export function PageContainer({
  children,
  fill = false,
  className = "",
}: {
  children: ReactNode;
  fill?: boolean;
  className?: string;
}) {
  return (
    <div
      className={["page-container", fill ? "page-fill" : "", className].filter(Boolean).join(" ")}
    >
      {children}
    </div>
  );
}

export function PageHeader({
  title,
  description,
  leading,
  actions,
}: {
  title: string;
  description?: ReactNode;
  leading?: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <header className="page-header">
      {leading ? <div className="page-header-leading">{leading}</div> : null}
      <div className="page-header-text">
        <h1 className="page-title">{title}</h1>
        {description ? <p className="page-description">{description}</p> : null}
      </div>
      {actions ? <div className="page-header-actions">{actions}</div> : null}
    </header>
  );
}
