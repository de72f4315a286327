import { Component, type ErrorInfo, type ReactNode } from "react";
import { AlertOctagon, RefreshCw, RotateCcw } from "lucide-react";
import { logger } from "../app/logger";

type State = { error: Error | null };

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    logger.error("Unhandled render error.", {
      message: error.message,
      componentStack: info.componentStack ?? "",
    });
  }

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="error-screen">
        <div className="error-card" role="alert">
          <div className="error-icon">
            <AlertOctagon size={26} aria-hidden />
          </div>
          <h1>Something went wrong</h1>
          <p>
            Ondri hit an unexpected error and stopped rendering this screen. Your World of Warcraft
            installation and your backups are untouched.
          </p>
          <pre className="error-message selectable">{error.message}</pre>
          <div className="error-actions">
            <button
              type="button"
              className="btn btn-primary btn-md"
              onClick={() => this.setState({ error: null })}
            >
              <RotateCcw size={16} aria-hidden />
              <span className="btn-label">Try again</span>
            </button>
            <button
              type="button"
              className="btn btn-secondary btn-md"
              onClick={() => window.location.reload()}
            >
              <RefreshCw size={16} aria-hidden />
              <span className="btn-label">Reload app</span>
            </button>
          </div>
        </div>
      </div>
    );
  }
}
