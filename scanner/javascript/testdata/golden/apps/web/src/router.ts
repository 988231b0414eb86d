import type { RouteRecord } from 'vue-router';

const pages = import.meta.glob('./pages/**/*.vue');
const siblings = import.meta.glob('./*.ts');

export async function load(): Promise<RouteRecord[]> {
  const { util } = await import('./lib/util');
  console.log(util('x'), pages, siblings);
  return [];
}
