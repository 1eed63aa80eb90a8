// The ui folder's files as text, and the cloud origin the scripts carry.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const UI = fileURLToPath(new URL('../../../ui/', import.meta.url));
export const CLOUD_ORIGIN = 'https://schedule-frontend.production.home-care-offices.plenovar-cloud.jp';

export function uiText(name) {
  return readFileSync(UI + name, 'utf8');
}
