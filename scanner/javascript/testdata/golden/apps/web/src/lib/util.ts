// Shared helpers.
export function util(value: string): string {
  return value.trim();
}

/* A second helper,
 * kept for the routes.
 */
export const helper = (n: number) => n + 1;
