import type { RunnerTask } from '../../runner/src/types';

export function expectTask(task: RunnerTask) {
  return task;
}
