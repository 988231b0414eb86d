export * from './jest-expect';
