// The project's prompt templates (.tarvo commands).
// commands.test.ts checks them against the native declarations.

export interface TemplateArg {
  name: string;
  label: string;
  type: "text" | "number" | "choice";
  required: boolean;
  options?: string[];
  default?: string;
}

export interface PromptTemplate {
  name: string;
  description: string;
  template: string;
  args: TemplateArg[];
  model?: string;
  thinking?: string;
}

export interface ProjectCommandsDocument {
  commands: PromptTemplate[];
  exists: boolean;
  version: number;
}
