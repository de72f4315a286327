import type { ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { Construction } from "lucide-react";
import { PageContainer, PageHeader } from "../components/Page";
import { usePageTitle } from "../app/pageTitle";

/** A page whose own screen is not built yet: it says so plainly and lists what it will hold. */
export function PlaceholderPage({
  title,
  description,
  icon: Icon,
  plans,
  children,
}: {
  title: string;
  description: string;
  icon: LucideIcon;
  plans: string[];
  children?: ReactNode;
}) {
  usePageTitle(title);
  return (
    <PageContainer>
      <PageHeader title={title} description={description} />
      <section className="card placeholder" aria-label={`${title} is not built yet`}>
        <div className="placeholder-icon">
          <Icon size={26} aria-hidden />
        </div>
        <div className="placeholder-body">
          <span className="badge badge-warning">
            <Construction size={12} aria-hidden /> Not built yet
          </span>
          <h2 className="panel-title">This page is a placeholder</h2>
          <p className="panel-description">
            The frame around it works; the page itself arrives in a later build. It will let you:
          </p>
          <ul className="placeholder-plans">
            {plans.map((plan) => (
              <li key={plan}>{plan}</li>
            ))}
          </ul>
        </div>
      </section>
      {children}
    </PageContainer>
  );
}
