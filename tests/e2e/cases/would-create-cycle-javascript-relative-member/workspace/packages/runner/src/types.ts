export interface RunnerTask {
  name: string;
}
