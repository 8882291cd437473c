export const DIRECTIVE_ORDER: readonly string[];
export interface Directive {
  name: string;
  sources: string[];
}
export interface AccessRuleSource {
  module: string;
  command: string;
  windows: string[];
}
export function resolveDirectives(
  directives: string[][],
  hosts: Record<string, string | string[] | undefined>,
): Directive[];
export function checkAccess(access: {
  expectedPerModule: Record<string, number>;
  rules: AccessRuleSource[];
}): void;
export function scriptDigest(source: string | Uint8Array): string;
