import { h } from 'vue';

export const Button = () => h('button');
