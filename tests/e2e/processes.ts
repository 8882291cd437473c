// The web processes an application started, and a machine too busy to run one for a while.
import { existsSync, readdirSync, readFileSync } from "node:fs";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A process's resident memory in MB; 0 once it has ended. */
export function rssMB(pid: number): number {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

/** The direct children of a process (of all its threads). */
export function childPids(pid: number): number[] {
  const dir = `/proc/${pid}/task`;
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((tid) => {
    try {
      return readFileSync(`${dir}/${tid}/children`, "utf8")
        .split(/\s+/)
        .filter(Boolean)
        .map(Number);
    } catch {
      return [];
    }
  });
}

/** A process's descendants: what it started, and what those started. */
export function descendants(pid: number): number[] {
  const found: number[] = [];
  for (const child of childPids(pid)) found.push(child, ...descendants(child));
  return found;
}

/** The WebKit web processes among the descendants of pid. */
export function webProcesses(pid: number): number[] {
  return descendants(pid).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, "utf8").includes("WebKitWebProcess");
    } catch {
      return false; // it ended meanwhile
    }
  });
}

/**
 * Waits for a web process of pid that is not in `known` and stops it (SIGSTOP) the moment it
 * appears, as a machine under load leaves a just-started process without a turn. Resolves with
 * its pid; `resume` (SIGCONT) lets it run again.
 */
export async function stallNextWebProcess(
  pid: number,
  known: readonly number[],
  timeoutMs = 10_000,
): Promise<{ pid: number; resume(): void }> {
  for (let t = 0; t < timeoutMs; t += 2) {
    const fresh = webProcesses(pid).find((p) => !known.includes(p));
    if (fresh !== undefined) {
      process.kill(fresh, "SIGSTOP");
      return { pid: fresh, resume: () => process.kill(fresh, "SIGCONT") };
    }
    await sleep(2);
  }
  throw new Error("no new web process appeared");
}
