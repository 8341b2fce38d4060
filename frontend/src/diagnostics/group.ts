// Problems of a diagnostics report grouped by file, in the order the report
// first names each file, with their counts.
import type { ProjectDiagnostic } from "../client/diagnostics_types";

export interface FileProblems {
  file: string;
  problems: ProjectDiagnostic[];
  errors: number;
  warnings: number;
}

export function groupByFile(diagnostics: ProjectDiagnostic[]): FileProblems[] {
  const groups = new Map<string, FileProblems>();
  for (const d of diagnostics) {
    let group = groups.get(d.file);
    if (!group) {
      group = { file: d.file, problems: [], errors: 0, warnings: 0 };
      groups.set(d.file, group);
    }
    group.problems.push(d);
    if (d.severity === "error") group.errors += 1;
    else group.warnings += 1;
  }
  return [...groups.values()];
}
